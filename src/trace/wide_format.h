// printf-style formatting into UTF-16 with the rules of the Windows wide printf family, the
// same on both forms: "%s" and "%c" take a wide string and character, "%hs" / "%hc" (and
// "%S" / "%C") an 8-bit string and character, "%ls" / "%ws" a wide string; d i u o x X e E
// f F g G a A p % with flags, width, precision ('*' too) and the length modifiers hh h l ll
// L j z t I I32 I64. "%p" gives the pointer as 2 * sizeof(void*) upper-case hex digits; a
// null string gives "(null)". "%n" writes nothing (its pointer is skipped). 8-bit text is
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
  kEightBit,   // every s and c conversion without "l" or "w" is 8-bit
};

// Formats into out (capacity units, NUL included; capacity > 0). Returns the length
// written; sets *cut when the result had to be cut to capacity - 1 units.
size_t FormatWideV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args, StringArgs strings, bool* cut);
size_t FormatWide(WCHAR* out, size_t capacity, bool* cut, const WCHAR* format, ...);

}  // namespace QVTraceNS

#endif
