// The trc3dump program's modes on one small trace: what each prints and leaves out, its exit
// codes for a bad command line, a missing file and a page it cannot write.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "trace_test_support.h"
#include "trc3_file_builder.h"

namespace {

// A temporary directory holds the trace, and the shell runs the program on it once per table row.
// A run overwrites out.txt with both output streams, reads it back and returns it with the exit
// status as a Result. The loop compares the status first, then searches the combined output for
// the texts that must be there and those that must not. Rows after the first page row reuse that
// trace, so the program must leave its input unchanged.
struct Result {
  int code;
  std::string out;
};

TEST(Trc3dumpTest, ModesPrintWhatTheySay) {
  qvtest::TempDir dir;
  const std::string trace = dir.File("t.trc3"), page = dir.File("t.html");
  qvtest::FileBuilder f;
  f.Header("trace3\r\nMachine name: READER01\r\n.\r\n").Record(5, 't', "03/07/24").Record(5, 'T', "14:05:09.045")
      .Record(5, '>', "QvfpddCapture").Record(5, 'U', "waiting for a finger").Record(5, 'T', "14:05:09.345").Record(5, '<', "");
  ASSERT_TRUE(f.Write(trace));
  auto run = [&](const std::string& args) {
    const std::string out = dir.File("out.txt");
    // The redirections apply from left to right: stdout goes to the file first, then 2>&1 points
    // stderr at the same place, so usage and error texts are captured too.
    const int rc = system((std::string(QV_TRC3DUMP) + " " + args + " >" + out + " 2>&1").c_str());
    // -1 marks an abnormal end; an exit status lies between 0 and 255, so it can match no row.
    return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, qvtest::ReadText(out)};
  };
  struct Case {
    std::string args;
    int code;
    std::vector<std::string> shows, hides;
  };
  // The summary row's 300 is the time between the two 'T' records, 14:05:09.045 and 14:05:09.345.
  const Case cases[] = {
      {trace, 0, {"Machine name: READER01", "> QvfpddCapture", "waiting for a finger", "6 records, 1 threads"}, {"latency"}},
      {"--by-thread " + trace, 0, {"==== thread 5: 1 scopes", "waiting for a finger"}, {"latency"}},
      {"--summary " + trace, 0, {"Machine name: READER01", "QvfpddCapture       1     0       1      300", "open at the end of the file: 0"},
       {"waiting for a finger", "wrote"}},
      {"--count " + trace, 0, {"6 records, 1 threads"}, {"Machine name", "QvfpddCapture"}},
      {"--html " + page + " " + trace, 0, {"wrote " + page + ": 1 lanes, 1 bars", "6 records, 1 threads"}, {"waiting for a finger"}},
      {"--summary --html " + page + " " + trace, 0, {"open at the end of the file: 0", "wrote " + page}, {"waiting for a finger"}},
      {"--html " + dir.File("no/such/dir/t.html") + " " + trace, 1, {"cannot write"}, {"wrote"}},
      {"--summary --count " + trace, 2, {"usage:"}, {"records"}},
      {"--html", 2, {"usage:"}, {}},
      {dir.File("missing.trc3"), 1, {"cannot read"}, {}},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << c.args << " shows " << s << "\n" << r.out;
    for (const std::string& s : c.hides) EXPECT_EQ(r.out.find(s), std::string::npos) << c.args << " hides " << s << "\n" << r.out;
  }
}

}  // namespace
