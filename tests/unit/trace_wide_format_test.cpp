// The wide formatter: the conversions the module's own texts use, Windows rules for wide and
// 8-bit strings and characters, what ends the conversions, and cutting at the capacity.
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>

#include "trace/wide_format.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::FormatWide;
using qvtest::Narrow;

// The call is held as a function because each row passes its own number and types of arguments.
struct Row {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

// Formats in Windows mode, where a plain %s takes a wide string and %hs an 8-bit one. Arguments
// travel unchecked, so a row must pass the types its conversions read. The "<cut>" suffix makes
// any unexpected truncation fail the comparison.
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
  // Expected texts are UTF-8, since the result passes through Narrow. The bytes E9 74 E9 are not
  // valid UTF-8, so they are read as Latin-1 and each E9 comes back as C3 A9.
  const Row rows[] = {
      {"WideString", [] { return F(W("%s|%s"), W("a"), W("bc")); }, "a|bc"},
      {"EightBitString", [] { return F(W("%hs"), "n"); }, "n"},
      {"Characters", [] { return F(W("%c%hc"), W('w'), 'n'); }, "wn"},
      {"NullStrings", [] { return F(W("%s %hs"), static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)); }, "(null) (null)"},
      {"Integers", [] { return F(W("%d %d %u %u"), -1, 42, 3000000000u, 0u); }, "-1 42 3000000000 0"},
      {"IntegerLimits", [] { return F(W("%d %u"), INT32_MIN, UINT32_MAX); }, "-2147483648 4294967295"},
      {"TraceFileName", [] { return F(W("%s%s.%s%s%s.%d.trc3"), W("/d/"), W("java"), W("libm"), W(".so"), W(".x64"), 3); },
       "/d/java.libm.so.x64.3.trc3"},
      {"Percent", [] { return F(W("100%% %d%%"), 5); }, "100% 5%"},
      {"CountWritesNothing", [] {
         // The 77 must survive: %n uses up its pointer argument, which lets the 5 reach %d, but
         // stores no count.
         int n = 77;
         std::string s = F(W("ab%ncd%d"), &n, 5);
         return s + "/" + std::to_string(n);
       }, "abcd5/77"},
      {"EightBitTextAsUtf8ThenLatin1", [] { return F(W("%hs|%hs|%hc"), "\xD0\x96", "\xE9t\xE9", '\xE9'); }, "\xD0\x96|\xC3\xA9t\xC3\xA9|\xC3\xA9"},
      {"Supplementary", [] { return F(W("%hs"), "\xF0\x9F\x98\x80"); }, "\xF0\x9F\x98\x80"},
      // What the formatter does not know ends the conversions: it and the rest are copied
      // and no further argument is read, whatever the format would have taken.
      {"UnknownConversionEndsTheArguments", [] { return F(W("%d %x %s %d"), 1, 2, W("never read"), 3); }, "1 %x %s %d"},
      {"FlagsWidthAndPrecisionAreNotConversions", [] { return F(W("[%5s]%s"), W("a"), W("b")); }, "[%5s]%s"},
      {"LengthsOtherThanHAreNotConversions", [] { return F(W("%ls %lld %hd"), W("a"), 1LL, 2); }, "%ls %lld %hd"},
      {"PercentAtTheEnd", [] { return F(W("50%")); }, "50%"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.run(), row.expected) << row.name;
}

TEST(WideFormatTest, EightBitModeTakesEveryStringAndCharacterAsEightBit) {
  // F is tied to Windows mode, so this test has its own wrapper. Here the h makes no difference,
  // and a null cut pointer is accepted.
  auto f = [](const WCHAR* format, ...) {
    WCHAR out[64];
    va_list args;
    va_start(args, format);
    QVTraceNS::FormatWideV(out, 64, format, args, QVTraceNS::StringArgs::kEightBit, nullptr);
    va_end(args);
    return Narrow(out);
  };
  EXPECT_EQ(f(W("%s %hs %c %hc"), "a", "b", 'c', 'd'), "a b c d");
}

TEST(WideFormatTest, CutsAtTheCapacityAndSaysSo) {
  WCHAR out[8];
  bool cut = false;
  // The capacity includes the terminator, so 8 units hold 7 characters: of the 9 in "abcdef123"
  // the last two are dropped.
  size_t n = FormatWide(out, 8, &cut, W("%s%d"), W("abcdef"), 123);
  EXPECT_EQ(n, 7u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(Narrow(out), "abcdef1");
  // Seven characters fit exactly. The flag is still true from the call before, so this also shows
  // that it is cleared.
  n = FormatWide(out, 8, &cut, W("%s"), W("abcdefg"));
  EXPECT_FALSE(cut);
  EXPECT_EQ(n, 7u);
  // Four characters of two units each need 8, so three whole pairs and the first half of the
  // fourth remain.
  n = FormatWide(out, 8, &cut, W("%hs"), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  EXPECT_TRUE(cut);
  EXPECT_EQ(n, 7u) << "a surrogate pair may be split at the cut, as the wide printf does";
}

}  // namespace
