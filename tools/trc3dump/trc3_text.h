// Trace texts (8-bit, mostly UTF-8, possibly damaged) made fit for an HTML page.
#ifndef QV_TOOLS_TRC3_TEXT_H
#define QV_TOOLS_TRC3_TEXT_H

#include <string>
#include <string_view>

namespace trc3 {

// Text as valid UTF-8: valid sequences kept, every other byte taken as Latin-1.
std::string ToUtf8(std::string_view text);
// For element content and attribute values.
std::string HtmlEscape(std::string_view text);
// A JSON string literal (with its quotes) that is also safe inside a script element.
std::string JsonString(std::string_view text);

}  // namespace trc3

#endif
