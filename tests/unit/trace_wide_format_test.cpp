// The wide formatter: Windows wide-printf rules for strings and characters, numbers through
// the C library, the pointer form, and cutting at the capacity.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "trace/wide_format.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::FormatWide;
using qvtest::Narrow;

struct Row {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

std::string F(const WCHAR* format, ...) {
  WCHAR out[400];
  va_list args;
  va_start(args, format);
  bool cut = false;
  QVTraceNS::FormatWideV(out, 400, format, args, QVTraceNS::StringArgs::kWindows, &cut);
  va_end(args);
  return Narrow(out) + (cut ? "<cut>" : "");
}

TEST(WideFormatTest, Conversions) {
  const Row rows[] = {
      {"WideString", [] { return F(W("%s|%ls|%ws"), W("a"), W("b"), W("c")); }, "a|b|c"},
      {"NarrowString", [] { return F(W("%hs|%S"), "n", "m"); }, "n|m"},
      {"Characters", [] { return F(W("%c%hc%C%lc"), W('w'), 'n', 'N', W('W')); }, "wnNW"},
      {"NullStrings", [] { return F(W("%s %hs"), static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)); }, "(null) (null)"},
      {"WidthAndPrecisionOfStrings", [] { return F(W("[%5hs][%-5s][%.2hs][%*hs]"), "ab", W("cd"), "efgh", 4, "i"); }, "[   ab][cd   ][ef][   i]"},
      {"Integers", [] { return F(W("%d %i %u %o %x %X %+d % d"), -1, 42, 3000000000u, 8, 255, 255, 5, 5); }, "-1 42 3000000000 10 ff FF +5  5"},
      {"LengthModifiers", [] { return F(W("%hd %hhu %ld %lld %I64d %I32d %zu %jd"), 70000, 300, -7L, -8LL, 1LL << 40, 9, size_t{10}, intmax_t{-11}); },
       "4464 44 -7 -8 1099511627776 9 10 -11"},
      {"FlagsAndWidth", [] { return F(W("[%05d][%-4d][%#x][%*d][%.3d]"), 42, 7, 255, -3, 1, 5); }, "[00042][7   ][0xff][1  ][005]"},
      {"Floating", [] { return F(W("%.2f %e %g %5.1f"), 3.14159, 1000.0, 0.5, 2.25); }, "3.14 1.000000e+03 0.5   2.2"},
      {"Pointer", [] { return F(W("%p"), reinterpret_cast<void*>(0x12ab)); }, std::string(2 * sizeof(void*) - 4, '0') + "12AB"},
      {"PercentAndUnknown", [] { return F(W("100%% %y %")); }, "100% %y %"},
      {"CountWritesNothing", [] {
         int n = 77;
         std::string s = F(W("ab%ncd%d"), &n, 5);
         return s + "/" + std::to_string(n);
       }, "abcd5/77"},
      {"EightBitTextAsUtf8ThenLatin1", [] { return F(W("%hs|%hs|%hc"), "\xD0\x96", "\xE9t\xE9", '\xE9'); }, "\xD0\x96|\xC3\xA9t\xC3\xA9|\xC3\xA9"},
      {"Supplementary", [] { return F(W("%hs"), "\xF0\x9F\x98\x80"); }, "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.run(), row.expected) << row.name;
}

TEST(WideFormatTest, EightBitModeTakesEveryPlainStringAsEightBit) {
  auto f = [](const WCHAR* format, ...) {
    WCHAR out[64];
    va_list args;
    va_start(args, format);
    QVTraceNS::FormatWideV(out, 64, format, args, QVTraceNS::StringArgs::kEightBit, nullptr);
    va_end(args);
    return Narrow(out);
  };
  EXPECT_EQ(f(W("%s %5s %c %ls"), "a", "b", 'c', W("wide")), "a     b c wide");
}

TEST(WideFormatTest, CutsAtTheCapacityAndSaysSo) {
  WCHAR out[8];
  bool cut = false;
  size_t n = FormatWide(out, 8, &cut, W("%s%d"), W("abcdef"), 123);
  EXPECT_EQ(n, 7u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(Narrow(out), "abcdef1");
  n = FormatWide(out, 8, &cut, W("%s"), W("abcdefg"));
  EXPECT_FALSE(cut);
  EXPECT_EQ(n, 7u);
  // A huge width is bounded, not honoured by a huge temporary text.
  WCHAR big[400];
  FormatWide(big, 400, &cut, W("%999999999d|"), 1);
  EXPECT_TRUE(cut);
  EXPECT_EQ(big[0], W(' '));
}

}  // namespace
