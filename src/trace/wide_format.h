// printf-style formatting into UTF-16 of the few conversions the module's own texts use:
// trace file and directory names ("%s%s.%s%s%s.%d.trc3"), the process-id mutex's name
// ("%u") and message records ("Cannot load %s", rewritten to "%hs"). Known, with nothing
// between the '%' and the letter:
//   %s   a wide string (Windows rules) or an 8-bit string (StringArgs::kEightBit)
//   %hs  an 8-bit string
//   %c   a wide or an 8-bit character, as %s;  %hc an 8-bit character
//   %d   an int;  %u an unsigned int;  %% a '%'
//   %n   writes nothing; its pointer argument is passed over
// A null string gives "(null)". Anything else after a '%' (flags, a width, a precision,
// another length or conversion, or the end of the format) ends the conversions: it and the
// rest of the format are copied as they stand and no further argument is read, so a format
// the formatter does not know never takes an argument for what it is not. 8-bit text is
// widened as UTF-8, each byte that is not part of a valid sequence as the character of that
// value (Latin-1), so the result does not depend on the code page.
#ifndef QV_TRACE_WIDE_FORMAT_H
#define QV_TRACE_WIDE_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#include "pal/pal.h"

namespace QVTraceNS {

enum class StringArgs {
  kWindows,    // %s and %c are wide unless "h" is given (Windows rules)
  kEightBit,   // %s and %c are 8-bit too (message arguments are never wide)
};

// Formats into out (capacity units, NUL included; capacity > 0). Returns the length
// written; sets *cut when the result had to be cut to capacity - 1 units.
size_t FormatWideV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args, StringArgs strings, bool* cut);
size_t FormatWide(WCHAR* out, size_t capacity, bool* cut, const WCHAR* format, ...);

}  // namespace QVTraceNS

#endif
