// Formatting of message records.
#ifndef QV_TRACE_MESSAGE_H
#define QV_TRACE_MESSAGE_H

#include <stdarg.h>
#include <stddef.h>

namespace QVTraceNS {

// The longest message text, in UTF-16 code units for the format and the formatted text,
// and in UTF-8 bytes for the payload.
constexpr size_t kMessageLimit = 399;

// Formats a message into text (kMessageLimit + 1 bytes): the format is widened from the
// thread's 8-bit code page, each "%s" (then, when none is left, each "%c") becomes "%hs"
// ("%hc"), the result is formatted in UTF-16 with every string and character argument taken
// as 8-bit, cut to 399 code units, and converted to UTF-8 of at most 399 bytes, cut before
// the first character that does not fit whole. False (the message is dropped) when the
// format has 400 or more code units before or after the rewriting, or when no memory can
// be had for its wide copy. A null or empty format gives the empty text.
bool FormatMessageText(char* text, const char* format, va_list args);

}  // namespace QVTraceNS

#endif
