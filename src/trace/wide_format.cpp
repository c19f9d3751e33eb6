#include "trace/wide_format.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace QVTraceNS {

namespace {

class Out {
 public:
  Out(WCHAR* buf, size_t cap) : buf_(buf), cap_(cap) {}
  void Put(WCHAR c) {
    if (len_ + 1 < cap_) buf_[len_++] = c;
    else cut_ = true;
  }
  void Finish() { buf_[len_] = 0; }
  size_t Length() const { return len_; }
  bool Cut() const { return cut_; }

 private:
  WCHAR* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool cut_ = false;
};

// Decodes one character of 8-bit text (UTF-8, or a lone byte as Latin-1); returns bytes used.
size_t DecodeEightBit(const unsigned char* s, size_t n, char32_t* out) {
  unsigned char b = s[0];
  size_t len;
  char32_t c, min;
  if (b < 0x80) { *out = b; return 1; }
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms; min is the smallest
  // value that needs this length.
  if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
  else { *out = b; return 1; }
  if (len > n) { *out = b; return 1; }
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) { *out = b; return 1; }
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past Unicode's end. E0 80 80 decodes to 0, below
  // 0x800, so only E0 is consumed, as Latin-1, and the next bytes are decoded on their own.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { *out = b; return 1; }
  *out = c;
  return len;
}

void PutCodePoint(Out& out, char32_t c) {
  if (c >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits 0xDE00.
    out.Put(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
    out.Put(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.Put(static_cast<WCHAR>(c));
  }
}

void PutEightBitString(Out& out, const char* s) {
  if (s == nullptr) s = "(null)";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  const size_t n = strlen(s);
  for (size_t i = 0; i < n;) {
    char32_t c;
    i += DecodeEightBit(p + i, n - i, &c);
    PutCodePoint(out, c);
  }
}

void PutWideString(Out& out, const WCHAR* s) {
  static const WCHAR kNull[] = W("(null)");
  for (const WCHAR* p = s ? s : kNull; *p != 0; ++p) out.Put(*p);
}

void PutDecimal(Out& out, long long value) {
  char text[24];
  const int n = snprintf(text, sizeof text, "%lld", value);
  for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) out.Put(static_cast<WCHAR>(text[i]));
}

}  // namespace

size_t FormatWideV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args_in, StringArgs strings, bool* cut) {
  Out out(buffer, capacity);
  va_list args;
  va_copy(args, args_in);
  const bool eight_bit = strings == StringArgs::kEightBit;
  const WCHAR* p = format ? format : W("");
  while (*p) {
    if (*p != W('%')) {
      out.Put(*p++);
      continue;
    }
    const WCHAR* start = p++;
    const bool h = *p == W('h');
    if (h) ++p;
    const WCHAR conv = *p;
    if (!h && conv == W('%')) {
      out.Put(W('%'));
      ++p;
    } else if (conv == W('s')) {
      if (h || eight_bit) PutEightBitString(out, va_arg(args, const char*));
      else PutWideString(out, va_arg(args, const WCHAR*));
      ++p;
    } else if (conv == W('c')) {
      const int v = va_arg(args, int);
      if (h || eight_bit) PutCodePoint(out, static_cast<unsigned char>(v));
      else out.Put(static_cast<WCHAR>(v));
      ++p;
    } else if (!h && conv == W('d')) {
      PutDecimal(out, va_arg(args, int));
      ++p;
    } else if (!h && conv == W('u')) {
      PutDecimal(out, va_arg(args, unsigned));
      ++p;
    } else if (!h && conv == W('n')) {
      (void)va_arg(args, void*);
      ++p;
    } else {
      // Not one of ours: the rest goes out as it stands, and no argument is read for it.
      for (p = start; *p; ++p) out.Put(*p);
    }
  }
  va_end(args);
  out.Finish();
  if (cut) *cut = out.Cut();
  return out.Length();
}

size_t FormatWide(WCHAR* out, size_t capacity, bool* cut, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatWideV(out, capacity, format, args, StringArgs::kWindows, cut);
  va_end(args);
  return n;
}

}  // namespace QVTraceNS
