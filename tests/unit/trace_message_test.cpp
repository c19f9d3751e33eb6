// Message records: the rewriting of %s and %c, the limits of 399 code units and 399 bytes,
// and dropping a message without any record.
#include <gtest/gtest.h>

#include <stdarg.h>

#include <atomic>
#include <string>

#include "trace/message.h"
#include "trace/trace.h"
#include "trace_test_support.h"

namespace {

std::atomic<bool> g_fail_allocations{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) int qv_test_alloc_fail(size_t) { return g_fail_allocations.load() ? 1 : 0; }

namespace {

using QVTraceNS::CTraceScope;

// FormatMessageText with its arguments; "<dropped>" when it drops the message.
std::string Format(const char* format, ...) {
  char text[QVTraceNS::kMessageLimit + 1];
  va_list args;
  va_start(args, format);
  bool ok = QVTraceNS::FormatMessageText(text, format, args);
  va_end(args);
  return ok ? std::string(text) : std::string("<dropped>");
}

TEST(MessageFormatTest, ConversionsAndArguments) {
  EXPECT_EQ(Format("Cannot get address %s", "qvfpdd_open"), "Cannot get address qvfpdd_open");
  EXPECT_EQ(Format("Cannot get address %s", "qvfpdd_open").size(), 30u);
  EXPECT_EQ(Format("%c%c and %s", 'o', 'k', "more"), "ok and more");
  EXPECT_EQ(Format("%d of %u", -3, 7u), "-3 of 7");
  EXPECT_EQ(Format("100%% %s", "done"), "100% done");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  // A conversion with flags, which the rewriting leaves alone, is no conversion of the
  // formatter: it and the rest are copied, and no argument is read for them.
  EXPECT_EQ(Format("[%s][%-4s][%3c]", "ab", "never read", 'z'), "[ab][%-4s][%3c]");
  // The rest is copied from the rewritten format.
  EXPECT_EQ(Format("%s %x %s", "a", 255, "never read"), "a %x %hs");
  EXPECT_EQ(Format(""), "");
  EXPECT_EQ(Format(nullptr), "");
}

TEST(MessageFormatTest, EightBitArgumentsAreWidenedAsUtf8) {
  EXPECT_EQ(Format("%s", "\xD0\x96uk"), "\xD0\x96uk");            // U+0416, then ASCII
  EXPECT_EQ(Format("%s", "caf\xE9"), "caf\xC3\xA9");                  // a lone byte as Latin-1
  EXPECT_EQ(Format("\xE2\x82\xAC %s", "x"), "\xE2\x82\xAC x");       // the format is UTF-8 too
}

TEST(MessageFormatTest, FormatLengthLimits) {
  std::string f399(399, 'a');
  EXPECT_EQ(Format(f399.c_str()), f399);
  EXPECT_EQ(Format(std::string(400, 'a').c_str()), "<dropped>");
  // One "%s" in 399 units would need 400 after the rewriting; in 398 it fits.
  std::string s399 = std::string(397, 'a') + "%s";
  EXPECT_EQ(Format(s399.c_str(), "x"), "<dropped>");
  std::string s398 = std::string(396, 'a') + "%s";
  EXPECT_EQ(Format(s398.c_str(), "x"), std::string(396, 'a') + "x");
  // The limit counts UTF-16 code units, not bytes: 200 two-byte characters are 200 units.
  std::string cyrillic;
  for (int i = 0; i < 199; ++i) cyrillic += "\xD0\x96";
  EXPECT_EQ(Format(cyrillic.c_str()), cyrillic.substr(0, 399 - 1));
}

TEST(MessageFormatTest, ResultIsCutTo399UnitsThenTo399BytesOfWholeCharacters) {
  std::string long_arg(500, 'b');
  EXPECT_EQ(Format("%s", long_arg.c_str()), std::string(399, 'b'));
  // 200 characters U+0400..U+04FF: 200 units, 400 bytes of UTF-8; cut to 199 whole characters.
  std::string text;
  for (int i = 0; i < 200; ++i) {
    char32_t c = 0x400 + static_cast<char32_t>(i);
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  std::string out = Format("%s", text.c_str());
  EXPECT_EQ(out, text.substr(0, 398));
  // A three-byte character that would end at byte 400 is left out whole.
  std::string euro;
  for (int i = 0; i < 133; ++i) euro += "\xE2\x82\xAC";  // 399 bytes
  EXPECT_EQ(Format("a%s", euro.c_str()), "a" + euro.substr(0, 396));
}

TEST(MessageFormatTest, WideCopyOutOfMemoryDropsTheMessage) {
  g_fail_allocations = true;
  std::string out = Format("x %s", "y");
  g_fail_allocations = false;
  EXPECT_EQ(out, "<dropped>");
}

class MessageRecordTest : public qvtest::TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    file_ = registry_.dir().File("m.trc3");
    registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""});
  }
  std::string file_;
};

TEST_F(MessageRecordTest, EmptyAndDroppedMessages) {
  {
    CTraceScope scope("S");
    qvtest::SetLocalTime(2024, 3, 7, 14, 5, 10, 0);
    scope.Message(std::string(400, 'a').c_str());  // dropped: not even a time record
    scope.Message(nullptr);
    scope.Message("");
    g_fail_allocations = true;
    scope.Message("x %s", "y");  // dropped, and the lock is released
    g_fail_allocations = false;
    scope.Message("after");
  }
  std::vector<uint8_t> bytes = qvtest::ReadBytes(file_);
  trc3::Trace t = ReadTrace(file_);
  std::vector<std::string> records;
  for (const auto& r : t.records) records.push_back(std::string(1, r.type) + ":" + r.payload);
  EXPECT_EQ(records, (std::vector<std::string>{"t:03/07/24", "T:14:05:09.045", ">:S", "T:14:05:10.000", "U:", "U:", "U:after", "<:"}));
  // The empty message records are 7 bytes each.
  ASSERT_GE(t.records.size(), 6u);
  EXPECT_EQ(t.records[5].offset - t.records[4].offset, 7u);
}

}  // namespace
