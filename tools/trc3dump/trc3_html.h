// The trace as one self-contained HTML page (trc3dump --html): the header's machine and
// module lines, a timeline with one lane per thread where each scope is a bar from its enter
// to its leave record, nested scopes below their parent and error records marked, zoomed by
// time range, with the record text on hover and click; and the latency tables of
// trc3_summary.h. The page needs nothing from outside: its style sheet, script and the trace
// data (JSON in a script element) are all inside it, so it opens from a mail attachment.
#ifndef QV_TOOLS_TRC3_HTML_H
#define QV_TOOLS_TRC3_HTML_H

#include <string>
#include <string_view>

#include "trc3_summary.h"
#include "trc3_text.h"
#include "trc3_timeline.h"

namespace trc3 {

// The page, with `title` (the file name) as its heading.
std::string HtmlPage(const Trace& trace, const Timeline& timeline, const Summary& summary, std::string_view title);

}  // namespace trc3

#endif
