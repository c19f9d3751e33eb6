// The timeline and latency figures built from trace files made byte by byte: the clock texts
// of date and time records, nearest-rank percentiles, status texts, scopes of odd files (cut
// short, clock going back, leaves without enters, records before any time), and a file read
// while it is still being appended to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trace_test_support.h"
#include "trc3_file_builder.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

namespace {

using qvtest::FileBuilder;
using trc3::Millis;

// Tables of inputs check the clock, percentile and status helpers one at a time, and the later
// tests run the whole chain. Bytes become records, BuildTimeline pairs enters and leaves into
// scopes on lanes, and Summarise derives the latencies, error counts and open calls from those
// scopes. The odd files are parsed straight from a FileBuilder, while the growing file goes
// through ReadFile by its path as one descriptor appends to it. Times come from the records
// themselves, so the expected figures do not depend on how long a test takes.
const std::string kHeader = "trace3\r\nCompiled: x\r\nTrace Ver: 3.0.1\r\n.\r\n";

TEST(TraceClockTest, DateAndTimeRecordTexts) {
  struct Case {
    const char* date;
    const char* time;
    bool valid;
    const char* clock;  // FormatClock of the parsed pair
  };
  // A valid pair must format back to the same text. The invalid rows each break one thing: a field
  // out of range, a missing leading zero, a four-digit year, two-digit milliseconds or a comma for
  // the point.
  const Case cases[] = {
      {"03/07/24", "14:05:09.045", true, "03/07/24 14:05:09.045"},
      {"02/29/24", "23:59:59.999", true, "02/29/24 23:59:59.999"},
      {"01/01/00", "00:00:00.000", true, "01/01/00 00:00:00.000"},
      {"12/31/99", "12:00:00.500", true, "12/31/99 12:00:00.500"},
      {"13/01/24", "14:05:09.045", false, nullptr},
      {"3/7/24", "14:05:09.045", false, nullptr},
      {"03/07/2024", "14:05:09.045", false, nullptr},
      {"03/07/24", "24:00:00.000", false, nullptr},
      {"03/07/24", "14:05:09.45", false, nullptr},
      {"03/07/24", "14:05:09,045", false, nullptr},
      {"03/07/24", "14:60:09.045", false, nullptr},
  };
  for (const Case& c : cases) {
    int64_t day = 0, ms = 0;
    // ParseTime runs only if the date was accepted, so a row with a bad date says nothing about
    // its time.
    const bool ok = trc3::ParseDate(c.date, &day) && trc3::ParseTime(c.time, &ms);
    EXPECT_EQ(ok, c.valid) << c.date << " " << c.time;
    // The product needs 64 bits: 03/07/24 is day 8832, which is already about 763 thousand million
    // milliseconds.
    if (ok) EXPECT_EQ(trc3::FormatClock(day * 86400000 + ms), c.clock);
  }
  // Days count from 01/01/00 as zero. March 1 is then 31 + 29 = 60, and the next New Year is 366.
  // Starting at -1 shows that ParseDate really stores the zero.
  int64_t day = -1;
  ASSERT_TRUE(trc3::ParseDate("01/01/00", &day));
  EXPECT_EQ(day, 0);
  ASSERT_TRUE(trc3::ParseDate("03/01/00", &day));
  EXPECT_EQ(day, 60) << "2000 is a leap year";
  ASSERT_TRUE(trc3::ParseDate("01/01/01", &day));
  EXPECT_EQ(day, 366);
  EXPECT_EQ(trc3::FormatClock(trc3::kNoTime), "--/--/-- --:--:--.---");
}

TEST(TraceLatencyTest, NearestRankPercentiles) {
  std::vector<Millis> hundred(100), thousand(1000);
  std::iota(hundred.begin(), hundred.end(), 1);
  std::iota(thousand.begin(), thousand.end(), 1);
  // Shuffled values show that LatencyOf cannot rely on its input being sorted. The seed is fixed
  // so that a failure can be repeated.
  std::mt19937 rng(7);
  std::shuffle(hundred.begin(), hundred.end(), rng);
  std::shuffle(thousand.begin(), thousand.end(), rng);
  struct Case {
    const char* name;
    std::vector<Millis> values;
    size_t count;
    Millis median, p90, p99, max;
  };
  // A percentile is the value at rank ceil(p * n), counted from 1 in sorted order, with no
  // interpolation. For eleven values p90 is rank ceil(9.9) = 10, still 1 ms, while p99 is rank
  // ceil(10.89) = 11, the slow call of 900. For four values the median is rank 2, the lower of the
  // middle pair. No values give zeros.
  const Case cases[] = {
      {"none", {}, 0, 0, 0, 0, 0},
      {"one", {5}, 1, 5, 5, 5, 5},
      {"four", {4, 1, 3, 2}, 4, 2, 4, 4, 4},
      {"ties", {7, 7, 1, 7}, 4, 7, 7, 7, 7},
      {"1 to 100", hundred, 100, 50, 90, 99, 100},
      {"1 to 1000", thousand, 1000, 500, 900, 990, 1000},
      {"one slow call of eleven", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 900}, 11, 1, 1, 900, 900},
  };
  for (const Case& c : cases) {
    // LatencyOf takes a pointer to a vector it may change, so it gets a copy of the const table
    // row.
    std::vector<Millis> v = c.values;
    const trc3::Latency l = trc3::LatencyOf(&v);
    EXPECT_EQ(l.count, c.count) << c.name;
    EXPECT_EQ(l.median, c.median) << c.name;
    EXPECT_EQ(l.p90, c.p90) << c.name;
    EXPECT_EQ(l.p99, c.p99) << c.name;
    EXPECT_EQ(l.max, c.max) << c.name;
  }
}

TEST(TraceLatencyTest, StatusTexts) {
  // Codes from -65535 to 65535 print as decimal; beyond that the 32-bit pattern prints as eight
  // hex digits, so -65536 becomes 0xFFFF0000. The rows sit on both sides of each limit.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"}, {14, "14"}, {-5, "-5"}, {65535, "65535"}, {-65535, "-65535"}, {65536, "0x00010000"},
      {0x05BA000D, "0x05BA000D"}, {-65536, "0xFFFF0000"}, {INT32_MIN, "0x80000000"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(trc3::FormatStatus(code), text) << code;
}

// Scopes of files that are not a tidy run of one process.
TEST(TraceTimelineTest, ScopesOfOddFiles) {
  struct Case {
    const char* name;
    FileBuilder file;
    std::vector<Millis> durations;  // of each scope, -1 for open or untimed
    size_t open;
    size_t unmatched_leaves;
    size_t clock_went_back;
    bool truncated;
    std::vector<Millis> open_for;   // of the open calls, longest first
  };
  std::vector<Case> cases;
  // Scopes are listed in the order they were entered, so the outer A comes first. Both leaves take
  // the latest time, .010: A lasts 10 ms from .000 and B 6 ms from .004.
  cases.push_back({"nested, tidy",
                   FileBuilder().Header(kHeader).Record(1, 't', "03/07/24").Record(1, 'T', "14:05:09.000").Record(1, '>', "A")
                       .Record(1, 'T', "14:05:09.004").Record(1, '>', "B").Record(1, 'T', "14:05:09.010").Record(1, '<', "")
                       .Record(1, '<', ""),
                   {10, 6}, 0, 0, 0, false, {}});
  // The cut loses the message but not the time record before it, so .060 is the end of what is
  // known: A has been open for 15 ms since .045 and B for 10 ms since .050.
  cases.push_back({"cut short inside a message",
                   FileBuilder().Header(kHeader).Record(1, 't', "03/07/24").Record(1, 'T', "14:05:09.045").Record(1, '>', "A")
                       .Record(1, 'T', "14:05:09.050").Record(1, '>', "B").Record(1, 'T', "14:05:09.060").Record(1, 'U', "waiting")
                       .Cut(3),
                   {-1, -1}, 2, 0, 0, true, {15, 10}});
  // The leave is 10 ms earlier than the enter. The duration is held at 0 instead of going
  // negative, and the step back is counted.
  cases.push_back({"clock set back inside a call",
                   FileBuilder().Record(1, 't', "03/07/24").Record(1, 'T', "14:05:09.100").Record(1, '>', "A")
                       .Record(1, 'T', "14:05:09.090").Record(1, '<', ""),
                   {0}, 0, 0, 1, false, {}});
  // The stray leave is counted and must not close or shift the scope that follows: A still runs
  // from .000 to .002. With no date record, durations still work.
  cases.push_back({"leave of a scope opened before tracing began",
                   FileBuilder().Record(1, 'T', "14:05:09.000").Record(1, '<', "").Record(1, '>', "A").Record(1, 'T', "14:05:09.002")
                       .Record(1, '<', ""),
                   {2}, 0, 1, 0, false, {}});
  // A is closed but has no time, so it gives -1 without counting as open. B is entered at the last
  // known time and never left, so it is open for 0 ms.
  cases.push_back({"records before any time record",
                   FileBuilder().Record(1, '>', "A").Record(1, '<', "").Record(1, 'T', "14:05:09.000").Record(1, '>', "B"),
                   {-1, -1}, 1, 0, 0, false, {0}});
  // Leaves pair with enters of their own thread: A runs from .000 to .007 and B from .003 to .020,
  // although they overlap without nesting.
  cases.push_back({"two threads interleaved",
                   FileBuilder().Record(1, 't', "03/07/24").Record(1, 'T', "14:05:09.000").Record(1, '>', "A")
                       .Record(2, 'T', "14:05:09.003").Record(2, '>', "B").Record(1, 'T', "14:05:09.007").Record(1, '<', "")
                       .Record(2, 'T', "14:05:09.020").Record(2, '<', ""),
                   {7, 17}, 0, 0, 0, false, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const trc3::Trace trace = c.file.Parse();
    const trc3::Timeline tl = trc3::BuildTimeline(trace);
    std::vector<Millis> durations;
    for (const trc3::Scope& s : tl.scopes) durations.push_back(s.Duration());
    EXPECT_EQ(durations, c.durations);
    EXPECT_EQ(tl.open_scopes, c.open);
    size_t unmatched = 0;
    // Unmatched leaves are kept per lane, unlike the open scopes and clock steps, which the
    // timeline totals itself.
    for (const trc3::Lane& l : tl.lanes) unmatched += l.unmatched_leaves;
    EXPECT_EQ(unmatched, c.unmatched_leaves);
    EXPECT_EQ(tl.clock_went_back, c.clock_went_back);
    EXPECT_EQ(trace.truncated, c.truncated);
    std::vector<Millis> open_for;
    for (const trc3::OpenCall& o : trc3::Summarise(tl).open) open_for.push_back(o.open_for);
    EXPECT_EQ(open_for, c.open_for);
  }
}

TEST(TraceTimelineTest, ErrorsBelongToTheInnermostOpenCall) {
  FileBuilder f;
  // Inner's leave makes Outer the innermost call again, so the next two errors go to Outer.
  // -2146893823 is the signed reading of 0x80090001.
  f.Record(1, 'T', "14:05:09.000").Record(1, 'E', "-1 before any call").Record(1, '>', "Outer").Record(1, '>', "Inner")
      .Record(1, 'E', "-5 inner").Record(1, '<', "").Record(1, 'E', "-2146893823 outer").Record(1, 'E', "no code here")
      .Record(1, '<', "");
  const trc3::Trace trace = f.Parse();
  const trc3::Timeline tl = trc3::BuildTimeline(trace);
  ASSERT_EQ(tl.errors.size(), 4u);
  EXPECT_EQ(tl.errors[0].scope, trc3::kNone);
  EXPECT_EQ(tl.scopes[tl.errors[1].scope].name, "Inner");
  EXPECT_EQ(tl.errors[1].code, -5);
  EXPECT_EQ(tl.scopes[tl.errors[2].scope].name, "Outer");
  EXPECT_EQ(tl.errors[2].code, static_cast<int32_t>(0x80090001));
  EXPECT_FALSE(tl.errors[3].has_code);
  const trc3::Summary sum = trc3::Summarise(tl);
  EXPECT_EQ(sum.errors_outside_scopes, 1u);
  ASSERT_EQ(sum.by_native.size(), 2u);
  EXPECT_EQ(sum.by_native[0].native, "Inner");
  EXPECT_EQ(sum.by_native[0].errors, (std::map<int32_t, size_t>{{-5, 1}}));
  EXPECT_EQ(sum.by_native[1].errors, (std::map<int32_t, size_t>{{static_cast<int32_t>(0x80090001), 1}}));
  EXPECT_EQ(sum.by_native[1].errors_without_code, 1u);
  // A scope's own count includes errors without a code, so Outer has 2 although its summary row
  // lists one code.
  EXPECT_EQ(tl.scopes[0].errors, 2u);
  EXPECT_EQ(tl.scopes[1].errors, 1u);
}

// A writer that appends records while the file is read: each reading ends, sees a prefix of
// what is written (the last record perhaps cut short, never damaged), and a record written
// in two pieces reads as cut short between them and whole after.
class GrowingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("growing.trc3");
    // O_APPEND puts each write at the end of the file, and O_TRUNC starts it empty.
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }
  // A failed ASSERT here returns from Append only; the calling test carries on.
  void Append(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  trc3::Trace Read() {
    trc3::Trace t;
    // EXPECT is needed because a fatal ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller gets the trace as ReadFile left it.
    EXPECT_TRUE(trc3::ReadFile(path_, QVTraceNS::DefaultTraceKey(), &t));
    return t;
  }

  qvtest::TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(GrowingFileTest, RecordWrittenInTwoPieces) {
  Append(kHeader + FileBuilder::RecordBytes(9, 't', "03/07/24") + FileBuilder::RecordBytes(9, 'T', "14:05:09.000") +
         FileBuilder::RecordBytes(9, '>', "QvfpddCapture") + FileBuilder::RecordBytes(9, 'T', "14:05:12.000"));
  const std::string message = FileBuilder::RecordBytes(9, 'U', "still waiting for a finger");
  // The whole record is 33 bytes, 7 besides its 26 of text, so 10 bytes end inside it.
  Append(message.substr(0, 10));
  trc3::Trace t = Read();
  EXPECT_TRUE(t.truncated);
  // The cut is reported where the last whole record ends, which is where the incomplete one
  // starts.
  EXPECT_EQ(t.truncated_at, t.records.back().offset + 7 + t.records.back().payload.size());
  ASSERT_EQ(t.records.size(), 4u);
  trc3::Timeline tl = trc3::BuildTimeline(t);
  trc3::Summary sum = trc3::Summarise(tl);
  ASSERT_EQ(sum.open.size(), 1u);
  // Open time runs to the last time record, 14:05:12.000, not to the moment of reading.
  EXPECT_EQ(sum.open[0].open_for, 3000);

  // The second piece continues at byte 10, so the file now holds the message without a gap.
  Append(message.substr(10) + FileBuilder::RecordBytes(9, 'T', "14:05:12.250") + FileBuilder::RecordBytes(9, '<', ""));
  t = Read();
  EXPECT_FALSE(t.truncated);
  EXPECT_FALSE(t.damaged);
  ASSERT_EQ(t.records.size(), 7u);
  EXPECT_EQ(t.records[4].payload, "still waiting for a finger");
  tl = trc3::BuildTimeline(t);
  EXPECT_EQ(tl.open_scopes, 0u);
  EXPECT_EQ(tl.scopes[0].Duration(), 3250);
}

TEST_F(GrowingFileTest, ReadingWhileAnotherWriterAppends) {
  constexpr int kCalls = 4000;
  std::vector<std::string> payloads;  // of every record, in the order written
  std::string all;
  for (int i = 0; i < kCalls; ++i) {
    char time[16];
    // Each call is 1 ms after the one before, up to 14:00:03.999, so the clock never goes back.
    snprintf(time, sizeof time, "14:%02d:%02d.%03d", i / 60000 % 60, i / 1000 % 60, i % 1000);
    for (const auto& [type, text] : {std::pair<char, std::string>{'T', time}, {'>', "Call" + std::to_string(i)}, {'<', ""}}) {
      payloads.push_back(text);
      all += FileBuilder::RecordBytes(1, type, text);
    }
  }
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Pieces of any length, so the reader finds records cut at every place.
    std::mt19937 rng(11);
    for (size_t at = 0; at < all.size();) {
      // Pieces are 1 to 40 bytes long, and the last is limited to what remains.
      const size_t n = std::min<size_t>(all.size() - at, 1 + rng() % 40);
      if (write(fd_, all.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    done.store(true);
  });
  size_t reads = 0, last_count = 0;
  bool whole = false;
  while (!whole) {
    // The flag must be read before the file. If it is already set, the reading that follows covers
    // all the bytes; checked afterwards, it could end the loop on a reading that missed the last
    // piece.
    const bool finished = done.load();
    const trc3::Trace t = Read();
    ++reads;
    ASSERT_FALSE(t.damaged) << "at " << t.damaged_at;
    ASSERT_GE(t.records.size(), last_count);
    ASSERT_LE(t.records.size(), payloads.size());
    // Only records new since the last reading are compared; the earlier ones were checked when
    // they first appeared.
    for (size_t i = last_count; i < t.records.size(); ++i) ASSERT_EQ(t.records[i].payload, payloads[i]) << i;
    last_count = t.records.size();
    const trc3::Timeline tl = trc3::BuildTimeline(t);
    // A call is left before the next is entered, so a prefix can end inside one call at most.
    ASSERT_LE(tl.open_scopes, 1u);
    whole = finished;
  }
  writer.join();
  EXPECT_EQ(last_count, payloads.size());
  EXPECT_GE(reads, 1u);
}

}  // namespace
