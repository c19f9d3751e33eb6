// The trace file reader on files built here byte by byte: several headers, continuation
// records, a record cut short, damaged bytes, and the per-thread view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trc3_file_builder.h"
#include "trc3_reader.h"

namespace {

using qvtest::FileBuilder;

// A complete header of 42 bytes. The line with the single "." ends it and is not among the lines
// the reader returns.
const std::string kHeader = "trace3\r\nCompiled: x\r\nTrace Ver: 3.0.1\r\n.\r\n";

TEST(TraceReaderTest, HeaderRecordsAndTimes) {
  FileBuilder f;
  f.Header(kHeader).Record(7, 't', "03/07/24").Record(7, 'T', "14:05:09.045").Record(7, '>', "Open").Record(8, 'U', "hi").Record(7, '<', "");
  trc3::Trace t = f.Parse();
  ASSERT_EQ(t.headers.size(), 1u);
  EXPECT_TRUE(t.headers[0].complete);
  EXPECT_EQ(t.headers[0].lines, (std::vector<std::string>{"trace3", "Compiled: x", "Trace Ver: 3.0.1"}));
  ASSERT_EQ(t.records.size(), 5u);
  EXPECT_EQ(t.records[2].payload, "Open");
  // A record takes 7 bytes besides its payload: the date is 7 + 8 = 15 and the time 7 + 12 = 19,
  // so "Open" starts at 42 + 15 + 19 = 76.
  EXPECT_EQ(t.records[2].offset, kHeader.size() + 15 + 19);
  EXPECT_EQ(t.records[3].thread, 8u);
  // Thread 8 wrote no date or time of its own. It gets those of thread 7, as the latest ones in
  // the file apply to records of any thread.
  EXPECT_EQ(t.records[3].time, "14:05:09.045");
  EXPECT_EQ(t.records[3].date, "03/07/24");
  EXPECT_FALSE(t.truncated);
  EXPECT_FALSE(t.damaged);
}

TEST(TraceReaderTest, SeveralProcessesHeadersAndContinuations) {
  FileBuilder f;
  // Both scopes open before the second header and close after it, so a header in the middle must
  // not reset what is open in a thread.
  f.Header(kHeader).Record(1, '>', "A").Record(2, 'N', "09-07-2018").Record(2, '>', "B").Header(kHeader).Record(1, '<', "").Record(2, '<', "");
  trc3::Trace t = f.Parse();
  EXPECT_EQ(t.headers.size(), 2u);
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].thread, 1u);
  EXPECT_EQ(views[1].continuations, 1u);
  for (const auto& v : views) {
    EXPECT_EQ(v.enters, 1u);
    EXPECT_EQ(v.leaves, 1u);
    EXPECT_EQ(v.open_at_end, 0);
  }
}

TEST(TraceReaderTest, CutShortAndDamagedFiles) {
  struct Case {
    const char* name;
    FileBuilder file;
    size_t records;
    // Truncated means that the file ends inside something that began well, damaged that the bytes
    // fit neither a record nor a header.
    bool truncated, damaged;
  };
  std::vector<Case> cases;
  cases.push_back({"EmptyFile", FileBuilder(), 0, false, false});
  cases.push_back({"PayloadCutShort", FileBuilder().Header(kHeader).Record(1, '>', "A").Record(1, 'U', "message").Cut(3), 1, true, false});
  // The leave has no payload and is 7 bytes long; without its last 2 not even the fixed part is
  // whole.
  cases.push_back({"RecordHeadCutShort", FileBuilder().Header(kHeader).Record(1, '>', "A").Record(1, '<', "").Cut(2), 1, true, false});
  cases.push_back({"HeaderCutShort", FileBuilder().Append("trace3\r\nCompi"), 0, true, false});
  // "tra" could still become "trace3", so it counts as a header cut short and not as damage.
  cases.push_back({"HeaderMarkCutShort", FileBuilder().Record(1, '>', "A").Append("tra"), 1, true, false});
  // Reading stops at the unknown type: the leave after it is not counted, which leaves one record.
  cases.push_back({"UnknownType", FileBuilder().Header(kHeader).Record(1, '>', "A").Record(1, 'Z', "??").Record(1, '<', ""), 1, false, true});
  cases.push_back({"Garbage", FileBuilder().Append("not a trace file at all"), 0, false, true});
  for (const Case& c : cases) {
    trc3::Trace t = c.file.Parse();
    EXPECT_EQ(t.records.size(), c.records) << c.name;
    EXPECT_EQ(t.truncated, c.truncated) << c.name;
    EXPECT_EQ(t.damaged, c.damaged) << c.name;
  }
}

TEST(TraceReaderTest, UnbalancedScopesAreCounted) {
  FileBuilder f;
  // The first leave finds nothing open: it is counted as unmatched and the depth stays 0. Then A
  // makes it 1, B makes it 2, the maximum, and the last leave brings it back to 1, still open at
  // the end. Records are read here without any header before them.
  f.Record(5, '<', "").Record(5, '>', "A").Record(5, '>', "B").Record(5, '<', "");
  auto views = trc3::ByThread(f.Parse());
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].unmatched_leaves, 1u);
  EXPECT_EQ(views[0].open_at_end, 1);
  EXPECT_EQ(views[0].max_depth, 2);
}

}  // namespace
