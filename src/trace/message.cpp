#include "trace/message.h"

#include <string.h>

#include "pal/pal.h"
#include "trace/wide_format.h"

namespace QVTraceNS {

namespace {

constexpr size_t kUnits = kMessageLimit + 1;

// The first position of the two units a, b in s, or -1.
long Find(const WCHAR* s, size_t n, WCHAR a, WCHAR b) {
  for (size_t i = 0; i + 1 < n; ++i)
    if (s[i] == a && s[i + 1] == b) return static_cast<long>(i);
  return -1;
}

// UTF-8 length of the longest prefix of units (stopping before a surrogate pair or character
// that would not fit whole) that fits in limit bytes; *count receives its units.
size_t FittingPrefix(const WCHAR* units, size_t n, size_t limit, size_t* count) {
  size_t bytes = 0, i = 0;
  while (i < n) {
    size_t step = 1, len;
    WCHAR c = units[i];
    if (c < 0x80) len = 1;
    else if (c < 0x800) len = 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) { len = 4; step = 2; }
    else len = 3;  // the rest of the BMP, and a lone surrogate (U+FFFD)
    if (bytes + len > limit) break;
    bytes += len;
    i += step;
  }
  *count = i;
  return bytes;
}

}  // namespace

bool FormatMessageText(char* text, const char* format, va_list args) {
  memset(text, 0, kUnits);
  if (format == nullptr || format[0] == '\0') return true;

  int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, format, -1, nullptr, 0);
  if (needed <= 0) return false;
  size_t length = static_cast<size_t>(needed) - 1;
  if (length >= kUnits) return false;
  BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (wide == nullptr) return false;
  // A conversion that does not fill what the size query asked for would leave the copy
  // below reading units never written: the message is dropped instead.
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, format, -1, wide, needed) != needed) {
    SysFreeString(wide);
    return false;
  }

  WCHAR rewritten[kUnits];
  memcpy(rewritten, wide, (length + 1) * sizeof(WCHAR));
  SysFreeString(wide);
  // Every "%s" first, then every "%c": each gains an "h" after its "%".
  for (;;) {
    long at = Find(rewritten, length, W('%'), W('s'));
    if (at < 0) at = Find(rewritten, length, W('%'), W('c'));
    if (at < 0) break;
    if (length + 1 > kMessageLimit) return false;
    memmove(rewritten + at + 2, rewritten + at + 1, (length - static_cast<size_t>(at)) * sizeof(WCHAR));
    rewritten[at + 1] = W('h');
    ++length;
  }

  WCHAR formatted[kUnits];
  size_t units = FormatWideV(formatted, kUnits, rewritten, args, StringArgs::kEightBit, nullptr);
  size_t count = 0;
  size_t bytes = FittingPrefix(formatted, units, kMessageLimit, &count);
  if (count > 0) {
    int n = WideCharToMultiByte(CP_UTF8, 0, formatted, static_cast<int>(count), text, static_cast<int>(kMessageLimit), nullptr, nullptr);
    if (n <= 0 || static_cast<size_t>(n) != bytes) memset(text, 0, kUnits);
  }
  text[kMessageLimit] = '\0';
  return true;
}

}  // namespace QVTraceNS
