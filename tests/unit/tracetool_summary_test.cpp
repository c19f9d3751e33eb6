// The summary of trc3dump on traces written by the real trace points with the clock moved by
// the test (the clock seam), so every latency is known: calls, errors by status, nearest-rank
// percentiles per native and per thread, the call still open when the file was read, and a
// call that spans midnight.
#include <gtest/gtest.h>

#include <stdio.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/trace.h"
#include "trace_test_support.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

namespace {

using QVTraceNS::CTraceScope;

class TraceSummaryTest : public qvtest::TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    file_ = registry_.dir().File("t.trc3");
    registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""});
  }

  // The writer's clock at `ms` after 14:05:09.000 on 7 March 2024 (the fixture's day).
  static void At(int64_t ms) { AtDay(7, 14 * 3600000LL + 5 * 60000 + 9000 + ms); }
  static void AtDay(int day, int64_t ms_of_day) {
    qvtest::SetLocalTime(2024, 3, day, static_cast<int>(ms_of_day / 3600000), static_cast<int>(ms_of_day / 60000 % 60),
                         static_cast<int>(ms_of_day / 1000 % 60), static_cast<int>(ms_of_day % 1000));
  }

  // One scope from `from` to `to` ms.
  static void Call(const char* name, int64_t from, int64_t to) {
    At(from);
    CTraceScope s(name);
    At(to);
  }

  std::string file_;
};

const trc3::SummaryRow* Row(const std::vector<trc3::SummaryRow>& rows, std::string_view native, uint32_t thread = 0) {
  for (const auto& r : rows)
    if (r.native == native && r.thread == thread) return &r;
  return nullptr;
}

struct Expected {
  const char* native;
  size_t calls, open, timed;
  trc3::Millis median, p90, p99, max;
  std::map<int32_t, size_t> errors;
};

void ExpectRow(const trc3::SummaryRow* r, const Expected& e) {
  ASSERT_NE(r, nullptr) << e.native;
  EXPECT_EQ(r->calls, e.calls) << e.native;
  EXPECT_EQ(r->open, e.open) << e.native;
  EXPECT_EQ(r->latency.count, e.timed) << e.native;
  EXPECT_EQ(r->latency.median, e.median) << e.native;
  EXPECT_EQ(r->latency.p90, e.p90) << e.native;
  EXPECT_EQ(r->latency.p99, e.p99) << e.native;
  EXPECT_EQ(r->latency.max, e.max) << e.native;
  EXPECT_EQ(r->errors, e.errors) << e.native;
}

// The whitespace-separated words of the first line of `text` that starts with `start`.
std::vector<std::string> LineWords(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, start.size(), start) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  return {};
}

std::string Printed(const trc3::Trace& trace, const trc3::Timeline& tl, const trc3::Summary& sum) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  trc3::PrintSummary(f, trace, tl, sum);
  fclose(f);
  std::string out(buf, size);
  free(buf);
  return out;
}

TEST_F(TraceSummaryTest, LatencyErrorsAndTheOpenCallFromKnownTimings) {
  // Main thread: ten captures of 10, 20, ... 100 ms; an init of 30 ms around a library load
  // of 12 ms; a parameter call with three error records.
  int64_t t = 0;
  for (int i = 1; i <= 10; ++i) {
    Call("QvfpddCapture", t, t + 10 * i);
    t += 10 * i + 5;
  }
  {
    At(t);
    CTraceScope init("QvfpddInit");
    At(t + 3);
    { CTraceScope load("LoadQVFPDD"); At(t + 15); }
    At(t + 30);
  }
  t += 40;
  {
    At(t);
    CTraceScope p("QvfpddGetParameter");
    p.Error("no such parameter", -5);
    At(t + 1);
    p.Error("again", -5);
    p.Error("denied", static_cast<int32_t>(0x80090001));
    At(t + 3);
  }
  t += 10;
  // A capture that has not returned when the file is read; another thread calls twice
  // meanwhile, the last record at 500 ms after the capture began.
  At(t);
  CTraceScope hung("QvfpddCapture");
  uint32_t other = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    Call("QvfpddGetStatus", t + 100, t + 107);
    Call("QvfpddGetStatus", t + 491, t + 500);
  }).join();

  const trc3::Trace trace = ReadTrace(file_);
  ASSERT_FALSE(trace.truncated);
  const trc3::Timeline tl = trc3::BuildTimeline(trace);
  const trc3::Summary sum = trc3::Summarise(tl);
  const uint32_t main_thread = GetCurrentThreadId();

  const Expected by_native[] = {
      {"LoadQVFPDD", 1, 0, 1, 12, 12, 12, 12, {}},
      {"QvfpddCapture", 11, 1, 10, 50, 90, 100, 100, {}},
      {"QvfpddGetParameter", 1, 0, 1, 3, 3, 3, 3, {{-5, 2}, {static_cast<int32_t>(0x80090001), 1}}},
      {"QvfpddGetStatus", 2, 0, 2, 7, 9, 9, 9, {}},
      {"QvfpddInit", 1, 0, 1, 30, 30, 30, 30, {}},
  };
  ASSERT_EQ(sum.by_native.size(), std::size(by_native));
  for (size_t i = 0; i < std::size(by_native); ++i) {
    EXPECT_EQ(sum.by_native[i].native, by_native[i].native) << "rows are sorted by name";
    ExpectRow(&sum.by_native[i], by_native[i]);
  }
  // Per thread: the main thread's rows, then the other's.
  ASSERT_EQ(tl.lanes.size(), 2u);
  EXPECT_EQ(tl.lanes[0].thread, main_thread);
  EXPECT_EQ(tl.lanes[1].thread, other);
  ExpectRow(Row(sum.by_thread, "QvfpddCapture", main_thread), by_native[1]);
  ExpectRow(Row(sum.by_thread, "QvfpddGetStatus", other), by_native[3]);
  EXPECT_EQ(Row(sum.by_thread, "QvfpddGetStatus", main_thread), nullptr);
  EXPECT_EQ(sum.by_thread.size(), 5u);

  ASSERT_EQ(sum.open.size(), 1u);
  const trc3::Scope& open = tl.scopes[sum.open[0].scope];
  EXPECT_EQ(open.name, "QvfpddCapture");
  EXPECT_EQ(open.thread, main_thread);
  EXPECT_EQ(sum.open[0].open_for, 500);
  const trc3::Scope& load = tl.scopes[tl.scopes.size() - 5];
  ASSERT_EQ(load.name, "LoadQVFPDD");
  EXPECT_EQ(load.depth, 1);
  EXPECT_EQ(tl.scopes[load.parent].name, "QvfpddInit");

  // What is printed carries the same figures.
  const std::string text = Printed(trace, tl, sum);
  EXPECT_EQ(LineWords(text, "QvfpddCapture"), (std::vector<std::string>{"QvfpddCapture", "11", "1", "10", "50", "90", "100", "100", "-"}));
  EXPECT_EQ(LineWords(text, "QvfpddGetParameter"),
            (std::vector<std::string>{"QvfpddGetParameter", "1", "0", "1", "3", "3", "3", "3", "0x80090001", "x1,", "-5", "x2"}));
  EXPECT_EQ(LineWords(text, "  QvfpddGetStatus"), (std::vector<std::string>{"QvfpddGetStatus", "2", "0", "2", "7", "9", "9", "9", "-"}));
  EXPECT_NE(text.find("thread " + std::to_string(main_thread) + "  QvfpddCapture  entered 03/07/24 14:05:" ), std::string::npos) << text;
  EXPECT_NE(text.find("open for 500 ms"), std::string::npos) << text;
  EXPECT_NE(text.find("in QvfpddGetParameter  -2146893823 denied"), std::string::npos) << text;
}

TEST_F(TraceSummaryTest, CallAcrossMidnightTakesItsRealTime) {
  AtDay(7, 86400000LL - 10);  // 23:59:59.990
  {
    CTraceScope s("QvfpddCapture");
    AtDay(8, 15);  // 00:00:00.015 the next day: a date record, then a time record
  }
  const trc3::Trace trace = ReadTrace(file_);
  const trc3::Timeline tl = trc3::BuildTimeline(trace);
  ASSERT_EQ(tl.scopes.size(), 1u);
  EXPECT_EQ(tl.scopes[0].Duration(), 25);
  EXPECT_EQ(tl.clock_went_back, 0u);
  EXPECT_EQ(trc3::FormatClock(tl.scopes[0].end), "03/08/24 00:00:00.015");
}

}  // namespace
