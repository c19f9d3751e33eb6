// Trace records and trace points: record layout, the gates of each trace point, date and
// time records, scope nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "qv_constants.h"
#include "trace/record.h"
#include "trace/trace.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::CTraceScope;
using qvtest::TraceTest;

// Checks what the trace points write by running real CTraceScope objects against a test registry
// and reading the trace file back. A test first writes the tracing key, then opens scopes, whose
// constructor and destructor write the enter and leave records, and finally compares the decoded
// records with literal strings. The key has to be in place before the first scope, because that
// scope reads the settings. Expected dates and times come from a test clock that stands at
// 2024-03-07 14:05:09.045 until a test sets it. The layout test needs no file and looks at the
// bytes of single records.
class RecordsTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    file_ = registry_.dir().File("t.trc3");
  }
  // The tracing key with DoTrace on, a fixed file name and the given further values.
  void Trace(const std::vector<std::string>& more = {}, const std::string& extra = "") {
    // The full path in FileName lets Records find the file without knowing how the module would
    // name one itself.
    std::vector<std::string> lines = {"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""};
    lines.insert(lines.end(), more.begin(), more.end());
    registry_.Tracing(lines, extra);
  }
  // "type:payload" of every record, in file order.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    trc3::Trace t = ReadTrace(file_);
    EXPECT_FALSE(t.damaged);
    EXPECT_FALSE(t.truncated);
    for (const auto& r : t.records) out.push_back(std::string(1, r.type) + ":" + r.payload);
    return out;
  }
  std::vector<std::string> Without(std::vector<std::string> v, char type) {
    // Records puts the type character first, so s[0] identifies the record. The vector is a copy,
    // so calls can be chained without touching the caller's list.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const std::string& s) { return s[0] == type; }), v.end());
    return v;
  }
  std::string file_;
};

using Strings = std::vector<std::string>;

// The header takes 7 bytes: four for the thread id, one for the type, two for the length. The
// buffer sizes checked are header plus payload rounded up to a multiple of 16: 7 + 9 = 16 stays
// 16, while 7 + 10 = 17 becomes 32.
TEST(RecordLayoutTest, HeaderIsThreadTypeLengthLittleEndianThenPayload) {
  uint8_t buf[QVTraceNS::RecordBufferSize(3)];
  size_t n = QVTraceNS::BuildTraceRecord(buf, QVTraceNS::kEnterRecord, "abc");
  DWORD tid = GetCurrentThreadId();
  std::vector<uint8_t> expected = {static_cast<uint8_t>(tid), static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid >> 16),
                                   static_cast<uint8_t>(tid >> 24), 0x3E, 0x03, 0x00, 'a', 'b', 'c'};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), expected);

  // A null payload counts as empty: the length bytes are 0 and the record is the bare 7-byte
  // header.
  n = QVTraceNS::BuildTraceRecord(buf, QVTraceNS::kLeaveRecord, nullptr);
  ASSERT_EQ(n, 7u);
  EXPECT_EQ(std::vector<uint8_t>(buf + 4, buf + 7), (std::vector<uint8_t>{0x3C, 0x00, 0x00}));
  EXPECT_EQ(QVTraceNS::RecordBufferSize(0), 16u);
  EXPECT_EQ(QVTraceNS::RecordBufferSize(9), 16u);
  EXPECT_EQ(QVTraceNS::RecordBufferSize(10), 32u);
}

TEST_F(RecordsTest, FirstCallWritesDateTimeEnterThenTimeAndLeave) {
  Trace();
  {
    CTraceScope scope("QvfpddCapture");
    // One millisecond passes while the scope is open, so its leave record is preceded by a new
    // time record. The day is unchanged, so no second date record appears.
    qvtest::SetLocalTime(2024, 3, 7, 14, 5, 9, 46);
  }
  EXPECT_EQ(Records(), (Strings{"t:03/07/24", "T:14:05:09.045", ">:QvfpddCapture", "T:14:05:09.046", "<:"}));
}

TEST_F(RecordsTest, RecordsWithinTheSameMillisecondGetNoTimeRecord) {
  Trace();
  { CTraceScope a("A"); }
  { CTraceScope b("B"); }
  EXPECT_EQ(Records(), (Strings{"t:03/07/24", "T:14:05:09.045", ">:A", "<:", ">:B", "<:"}));
}

// The date is compared as well as the time: one millisecond after 23:59:59.999 both differ, and
// the date record comes before the time record.
TEST_F(RecordsTest, MidnightBringsADateAndATimeRecord) {
  Trace();
  qvtest::SetLocalTime(2024, 12, 31, 23, 59, 59, 999);
  {
    CTraceScope scope("S");
    qvtest::SetLocalTime(2025, 1, 1, 0, 0, 0, 0);
  }
  EXPECT_EQ(Records(), (Strings{"t:12/31/24", "T:23:59:59.999", ">:S", "t:01/01/25", "T:00:00:00.000", "<:"}));
}

TEST_F(RecordsTest, ScopeNamesNullAndLong) {
  Trace();
  std::string long_name(150, 'n');
  // The letters cycle, so a name cut at the wrong place or copied from the wrong offset would
  // show. The 99 characters kept end at index 98, which is 'u' (98 % 26 = 20).
  for (size_t i = 0; i < long_name.size(); ++i) long_name[i] = static_cast<char>('a' + i % 26);
  { CTraceScope a(nullptr); }
  { CTraceScope b(long_name.c_str()); }
  { CTraceScope c(""); }
  EXPECT_EQ(Without(Records(), 'T'), (Strings{"t:03/07/24", ">:????", "<:", ">:" + long_name.substr(0, 99), "<:", ">:", "<:"}));
}

TEST_F(RecordsTest, ScopesNestPerThread) {
  Trace();
  {
    CTraceScope outer("QvfpddInit");
    {
      CTraceScope inner("LoadQVFPDD");
      inner.Message("Cannot load %s", "qvfpdd.dll");
    }
    // Opened after inner has closed but while outer is still open, so it sits at depth 1 again.
    // Destructors run in reverse order, so it also closes before outer.
    CTraceScope second("UnloadQVFPDD");
  }
  trc3::Trace t = ReadTrace(file_);
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].max_depth, 2);
  EXPECT_EQ(views[0].open_at_end, 0);
  EXPECT_EQ(views[0].unmatched_leaves, 0u);
  std::vector<std::string> shape;
  // The depth goes in front of the type. An enter and its leave carry the same depth, and the
  // message written inside both scopes carries 2.
  for (const auto& e : views[0].events)
    if (e.record->type != 't' && e.record->type != 'T') shape.push_back(std::to_string(e.depth) + e.record->type + e.record->payload);
  EXPECT_EQ(shape, (Strings{"0>QvfpddInit", "1>LoadQVFPDD", "2UCannot load qvfpdd.dll", "1<", "1>UnloadQVFPDD", "1<", "0<"}));
}

// The name becomes the test's suffix, so it has to be unique and made of letters, digits or
// underscores.
struct ErrorCase {
  const char* name;
  int32_t code;
  const char* text;
  const char* payload;  // null: no record
};

class ErrorGateTest : public RecordsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorGateTest, WritesOnlyErrorCodes) {
  Trace();
  {
    CTraceScope scope("QvfpddSetParameter");
    scope.Error(GetParam().text, GetParam().code);
  }
  Strings expected = {"t:03/07/24", ">:QvfpddSetParameter"};
  if (GetParam().payload) expected.push_back(std::string("E:") + GetParam().payload);
  expected.push_back("<:");
  EXPECT_EQ(Without(Records(), 'T'), expected);
}

// Negative codes give a record, with the number in signed decimal, a space and the text; a null
// text leaves just "-1 ". Positive codes give one when the facility in the upper half is 9:
// 0x00090001 is 9 * 65536 + 1 = 589825. Bit 29 does not hide the facility, and facility 8 gives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorGateTest,
    ::testing::Values(
        ErrorCase{"Success", qvconst::kOk, "x", nullptr},
        ErrorCase{"NoMemory", qvconst::kNoMemory, "x", nullptr},
        ErrorCase{"RefusedParameter", qvconst::kRefused, "wrong bufer size", nullptr},
        ErrorCase{"NotLoaded", qvconst::kNotLoaded, "x", nullptr},
        ErrorCase{"MinusOneWithNullText", -1, nullptr, "-1 "},
        ErrorCase{"Negative", -5, "unknown parameter", "-5 unknown parameter"},
        ErrorCase{"MostNegative", INT32_MIN, "m", "-2147483648 m"},
        ErrorCase{"Facility9", 0x00090001, "x", "589825 x"},
        ErrorCase{"Facility9WithBit29Set", 0x20090000, "x", "537460736 x"},
        ErrorCase{"Facility8", 0x00080001, "x", nullptr}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The limit covers the whole payload, number included: "-2 " takes 3 bytes, which leaves 257 for
// the text.
TEST_F(RecordsTest, ErrorTextIsCutTo260Bytes) {
  Trace();
  std::string text(400, 'e');
  {
    CTraceScope scope("S");
    scope.Error(text.c_str(), -2);
  }
  Strings r = Records();
  auto it = std::find_if(r.begin(), r.end(), [](const std::string& s) { return s[0] == 'E'; });
  ASSERT_NE(it, r.end());
  EXPECT_EQ(*it, "E:-2 " + text.substr(0, 257));
}

struct GateCase {
  const char* name;
  std::vector<std::string> values;  // besides DoTrace and FileName
  std::string extra;                // further registry text
  Strings records;                  // without date and time records
};

class GateTest : public RecordsTest, public ::testing::WithParamInterface<GateCase> {};

// One scope passes through all four trace points, so a row's record list shows which of them its
// settings let through.
TEST_P(GateTest, TracePointsObeyTheirGates) {
  Trace(GetParam().values, GetParam().extra);
  {
    CTraceScope scope("S");
    scope.Message("m %d", 1);
    scope.Error("e", -1);
  }
  EXPECT_EQ(Without(Without(Records(), 'T'), 't'), GetParam().records);
}

// Lists this test program by its own name, since the filter compares names with the running
// module.
const std::string kExcludeSelf =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\ComponentsNOT]\r\n\"" + qvtest::ProgramName() + "\"=dword:0\r\n";

// Errors pass in all four rows. Profiling takes away just the message, while a negative verbosity
// or an excluded component also silences enter and leave.
INSTANTIATE_TEST_SUITE_P(
    Gates, GateTest,
    ::testing::Values(
        GateCase{"Everything", {}, "", {">:S", "U:m 1", "E:-1 e", "<:"}},
        GateCase{"ProfilingSuppressesMessages", {"\"DoProfiling\"=dword:00000001"}, "", {">:S", "E:-1 e", "<:"}},
        GateCase{"NegativeVerbosityLeavesOnlyErrors", {"\"Verbosity\"=dword:ffffffff"}, "", {"E:-1 e"}},
        GateCase{"DisabledComponentLeavesOnlyErrors", {}, kExcludeSelf, {"E:-1 e"}}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, TracingOffWritesNothingAndChoosesNoSink) {
  // Trace() would switch DoTrace on, so the key is written directly. Even the error, which passes
  // the other gates, must not cause the file to be created.
  registry_.Tracing({"\"DoTrace\"=dword:00000000", "\"FileName\"=\"" + file_ + "\""});
  {
    CTraceScope scope("S");
    scope.Message("m");
    scope.Error("e", -1);
  }
  EXPECT_FALSE(qvtest::Exists(file_));
}

TEST_F(RecordsTest, ScopeOpenedWhileOffStaysSilentWhenTracingComesOn) {
  registry_.Tracing({"\"DoTrace\"=dword:00000000", "\"FileName\"=\"" + file_ + "\""});
  {
    CTraceScope quiet("Quiet");
    // This changes the registry but not the settings in force. They change at the next scope open
    // more than 30000 ms after the last read, hence the 31000 below.
    Trace();
    qvtest::AdvanceTick(31000);
    CTraceScope loud("Loud");  // its refresh switches tracing on
  }
  trc3::Trace t = ReadTrace(file_);
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), 1u);
  // Both scopes close, loud first. A leave written by quiet would have no enter before it and
  // would show up as a second, unmatched leave.
  EXPECT_EQ(views[0].enters, 1u);
  EXPECT_EQ(views[0].leaves, 1u);
  EXPECT_EQ(views[0].unmatched_leaves, 0u);
}

TEST_F(RecordsTest, RecordsOfConcurrentThreadsStayWholeAndNest) {
  Trace();
  constexpr int kThreads = 4, kScopes = 200;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Nothing is captured: kScopes is a compile-time constant, so the threads share no test state,
    // just the tracing code.
    threads.emplace_back([] {
      for (int k = 0; k < kScopes; ++k) {
        CTraceScope outer("Outer");
        CTraceScope inner("Inner");
        inner.Message("step %d", k);
      }
    });
  }
  // Joining first guarantees that every scope has written its leave record before the file is
  // read.
  for (auto& th : threads) th.join();
  trc3::Trace t = ReadTrace(file_);
  EXPECT_FALSE(t.damaged);
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), static_cast<size_t>(kThreads));
  for (const auto& v : views) {
    // Each round opens two scopes and writes one message, so a thread ends with 400 enters, 400
    // leaves and 200 messages. An undamaged file shows that no record was split by another
    // thread's.
    EXPECT_EQ(v.enters, 2u * kScopes);
    EXPECT_EQ(v.leaves, 2u * kScopes);
    EXPECT_EQ(v.messages, static_cast<size_t>(kScopes));
    EXPECT_EQ(v.max_depth, 2);
    EXPECT_EQ(v.unmatched_leaves, 0u);
  }
}

}  // namespace
