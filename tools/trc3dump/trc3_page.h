// The HTML page of trc3dump --html, made at build time from page/timeline.html, .css and
// .js (embed_page.cmake), so the tool carries it and writes one file.
#ifndef QV_TOOLS_TRC3_PAGE_H
#define QV_TOOLS_TRC3_PAGE_H

namespace trc3 {

// The page with the marks @TITLE@, @EXTENT@, @HEADER@, @NOTES@, @TABLES@, @LANES@, @BARS@,
// @STYLE@, @DATA@ and @SCRIPT@.
extern const char kPageHtml[];
extern const char kPageCss[];
extern const char kPageJs[];

}  // namespace trc3

#endif
