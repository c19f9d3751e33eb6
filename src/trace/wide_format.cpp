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
  void Repeat(WCHAR c, size_t n) {
    for (size_t i = 0; i < n && !cut_; ++i) Put(c);
    if (n && cut_) return;
  }
  void Finish() { buf_[len_] = 0; }
  size_t len() const { return len_; }
  bool cut() const { return cut_; }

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
  if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; min = 0x10000; }
  else { *out = b; return 1; }
  if (len > n) { *out = b; return 1; }
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) { *out = b; return 1; }
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { *out = b; return 1; }
  *out = c;
  return len;
}

void AppendCodePoint(char32_t c, WCHAR* units, size_t* n) {
  if (c >= 0x10000) {
    units[(*n)++] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
    units[(*n)++] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    units[(*n)++] = static_cast<WCHAR>(c);
  }
}

struct Spec {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = -1;
  int precision = -1;
  enum { kNone, kHH, kH, kL, kLL, kBigL, kJ, kZ, kT, kW } length = kNone;
  bool i64 = false, i32 = false, iptr = false;
};

// Pads a piece of count units to the width of spec, before or after.
template <typename Emit>
void Padded(Out& out, const Spec& spec, size_t count, Emit emit) {
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > count ? static_cast<size_t>(spec.width) - count : 0;
  if (!spec.minus) out.Repeat(W(' '), pad);
  emit();
  if (spec.minus) out.Repeat(W(' '), pad);
}

void EmitNarrowString(Out& out, const Spec& spec, const char* s) {
  if (s == nullptr) s = "(null)";
  size_t n = strlen(s);
  if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) n = static_cast<size_t>(spec.precision);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    char32_t c;
    i += DecodeEightBit(p + i, n - i, &c);
    count += c >= 0x10000 ? 2 : 1;
  }
  Padded(out, spec, count, [&] {
    for (size_t i = 0; i < n;) {
      char32_t c;
      i += DecodeEightBit(p + i, n - i, &c);
      WCHAR units[2];
      size_t k = 0;
      AppendCodePoint(c, units, &k);
      for (size_t j = 0; j < k; ++j) out.Put(units[j]);
    }
  });
}

void EmitWideString(Out& out, const Spec& spec, const WCHAR* s) {
  static const WCHAR kNull[] = W("(null)");
  if (s == nullptr) s = kNull;
  size_t n = 0;
  while (s[n] != 0 && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
  Padded(out, spec, n, [&] {
    for (size_t i = 0; i < n; ++i) out.Put(s[i]);
  });
}

void EmitAscii(Out& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.Put(static_cast<WCHAR>(static_cast<unsigned char>(s[i])));
}

// The narrow printf spec "%<flags><width><.precision><length><conv>" for a number.
void NarrowSpec(const Spec& spec, const char* length, char conv, char* buf, size_t size) {
  char flags[6];
  size_t f = 0;
  if (spec.minus) flags[f++] = '-';
  if (spec.plus) flags[f++] = '+';
  if (spec.space) flags[f++] = ' ';
  if (spec.hash) flags[f++] = '#';
  if (spec.zero) flags[f++] = '0';
  flags[f] = '\0';
  char width[16] = "", precision[16] = "";
  if (spec.width >= 0) snprintf(width, sizeof width, "%d", spec.width);
  if (spec.precision >= 0) snprintf(precision, sizeof precision, ".%d", spec.precision);
  snprintf(buf, size, "%%%s%s%s%s%c", flags, width, precision, length, conv);
}

// Width and precision are bounded so a hostile format cannot ask for a huge temporary text;
// the result is cut far below these limits anyway.
constexpr int kMaxField = 1024;

}  // namespace

size_t FormatWideV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args_in, StringArgs strings, bool* cut) {
  Out out(buffer, capacity);
  va_list args;
  va_copy(args, args_in);
  const WCHAR* p = format ? format : W("");
  while (*p) {
    if (*p != W('%')) {
      out.Put(*p++);
      continue;
    }
    const WCHAR* start = p++;
    if (*p == W('%')) {
      out.Put(W('%'));
      ++p;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == W('-')) spec.minus = true;
      else if (*p == W('+')) spec.plus = true;
      else if (*p == W(' ')) spec.space = true;
      else if (*p == W('#')) spec.hash = true;
      else if (*p == W('0')) spec.zero = true;
      else break;
    }
    if (*p == W('*')) {
      int w = va_arg(args, int);
      if (w < 0) {
        spec.minus = true;
        w = w == INT32_MIN ? kMaxField : -w;
      }
      spec.width = w > kMaxField ? kMaxField : w;
      ++p;
    } else {
      long w = -1;
      while (*p >= W('0') && *p <= W('9')) {
        w = (w < 0 ? 0 : w) * 10 + (*p++ - W('0'));
        if (w > kMaxField) w = kMaxField;
      }
      spec.width = static_cast<int>(w);
    }
    if (*p == W('.')) {
      ++p;
      if (*p == W('*')) {
        int pr = va_arg(args, int);
        spec.precision = pr < 0 ? -1 : (pr > kMaxField ? kMaxField : pr);
        ++p;
      } else {
        long pr = 0;
        while (*p >= W('0') && *p <= W('9')) {
          pr = pr * 10 + (*p++ - W('0'));
          if (pr > kMaxField) pr = kMaxField;
        }
        spec.precision = static_cast<int>(pr);
      }
    }
    if (p[0] == W('h') && p[1] == W('h')) { spec.length = Spec::kHH; p += 2; }
    else if (*p == W('h')) { spec.length = Spec::kH; ++p; }
    else if (p[0] == W('l') && p[1] == W('l')) { spec.length = Spec::kLL; p += 2; }
    else if (*p == W('l')) { spec.length = Spec::kL; ++p; }
    else if (*p == W('L')) { spec.length = Spec::kBigL; ++p; }
    else if (*p == W('w')) { spec.length = Spec::kW; ++p; }
    else if (*p == W('j')) { spec.length = Spec::kJ; ++p; }
    else if (*p == W('z')) { spec.length = Spec::kZ; ++p; }
    else if (*p == W('t')) { spec.length = Spec::kT; ++p; }
    else if (p[0] == W('I') && p[1] == W('6') && p[2] == W('4')) { spec.i64 = true; p += 3; }
    else if (p[0] == W('I') && p[1] == W('3') && p[2] == W('2')) { spec.i32 = true; p += 3; }
    else if (*p == W('I')) { spec.iptr = true; ++p; }

    WCHAR conv = *p;
    if (conv == 0) {
      // A conversion cut off by the end of the format is printed as it stands.
      while (start < p) out.Put(*start++);
      break;
    }
    ++p;
    switch (conv) {
      case W('s'):
      case W('S'): {
        bool wide;
        if (spec.length == Spec::kL || spec.length == Spec::kW) wide = true;
        else if (spec.length == Spec::kH) wide = false;
        else if (strings == StringArgs::kEightBit) wide = false;
        else wide = (conv == W('s'));
        if (wide) EmitWideString(out, spec, va_arg(args, const WCHAR*));
        else EmitNarrowString(out, spec, va_arg(args, const char*));
        break;
      }
      case W('c'):
      case W('C'): {
        bool wide;
        if (spec.length == Spec::kL || spec.length == Spec::kW) wide = true;
        else if (spec.length == Spec::kH) wide = false;
        else if (strings == StringArgs::kEightBit) wide = false;
        else wide = (conv == W('c'));
        int v = va_arg(args, int);
        WCHAR units[2];
        size_t k = 0;
        if (wide) units[k++] = static_cast<WCHAR>(v);
        else AppendCodePoint(static_cast<unsigned char>(v), units, &k);
        Padded(out, spec, k, [&] {
          for (size_t j = 0; j < k; ++j) out.Put(units[j]);
        });
        break;
      }
      case W('d'):
      case W('i'):
      case W('u'):
      case W('o'):
      case W('x'):
      case W('X'): {
        bool is_signed = conv == W('d') || conv == W('i');
        long long sv = 0;
        unsigned long long uv = 0;
        if (spec.i64 || spec.length == Spec::kLL) {
          if (is_signed) sv = va_arg(args, long long); else uv = va_arg(args, unsigned long long);
        } else if (spec.length == Spec::kL) {
          if (is_signed) sv = va_arg(args, long); else uv = va_arg(args, unsigned long);
        } else if (spec.length == Spec::kJ) {
          if (is_signed) sv = va_arg(args, intmax_t); else uv = va_arg(args, uintmax_t);
        } else if (spec.length == Spec::kZ || spec.length == Spec::kT || spec.iptr) {
          if (is_signed) sv = va_arg(args, ptrdiff_t); else uv = va_arg(args, size_t);
        } else {
          int v = va_arg(args, int);
          if (spec.length == Spec::kHH) {
            if (is_signed) sv = static_cast<signed char>(v); else uv = static_cast<unsigned char>(v);
          } else if (spec.length == Spec::kH) {
            if (is_signed) sv = static_cast<short>(v); else uv = static_cast<unsigned short>(v);
          } else {
            if (is_signed) sv = v; else uv = static_cast<unsigned int>(v);
          }
        }
        char fmt[64];
        NarrowSpec(spec, "ll", static_cast<char>(conv), fmt, sizeof fmt);
        char text[kMaxField + 64];
        int n = is_signed ? snprintf(text, sizeof text, fmt, sv) : snprintf(text, sizeof text, fmt, uv);
        if (n > 0) EmitAscii(out, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
        break;
      }
      case W('e'):
      case W('E'):
      case W('f'):
      case W('F'):
      case W('g'):
      case W('G'):
      case W('a'):
      case W('A'): {
        char fmt[64];
        char text[2 * kMaxField + 400];
        int n;
        if (spec.length == Spec::kBigL) {
          NarrowSpec(spec, "L", static_cast<char>(conv), fmt, sizeof fmt);
          n = snprintf(text, sizeof text, fmt, va_arg(args, long double));
        } else {
          NarrowSpec(spec, "", static_cast<char>(conv), fmt, sizeof fmt);
          n = snprintf(text, sizeof text, fmt, va_arg(args, double));
        }
        if (n > 0) EmitAscii(out, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
        break;
      }
      case W('p'): {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        char text[2 * sizeof(void*) + 1];
        for (size_t i = 0; i < 2 * sizeof(void*); ++i) {
          text[i] = "0123456789ABCDEF"[(v >> (4 * (2 * sizeof(void*) - 1 - i))) & 0xF];
        }
        Padded(out, spec, 2 * sizeof(void*), [&] { EmitAscii(out, text, 2 * sizeof(void*)); });
        break;
      }
      case W('n'):
        (void)va_arg(args, void*);
        break;
      default:
        // Unknown conversion: printed as it stands, consuming no argument.
        while (start < p) out.Put(*start++);
        break;
    }
  }
  va_end(args);
  out.Finish();
  if (cut) *cut = out.cut();
  return out.len();
}

size_t FormatWide(WCHAR* out, size_t capacity, bool* cut, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatWideV(out, capacity, format, args, StringArgs::kWindows, cut);
  va_end(args);
  return n;
}

}  // namespace QVTraceNS
