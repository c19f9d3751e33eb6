// Sinks and the trace file: the choice, new and continued files, appending, the key
// setting, failed writes, and closing at unload.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "trace/output.h"
#include "trace/state.h"
#include "trace/trace.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::CTraceScope;
using qvtest::TraceTest;

// Checks where trace records go and what happens to the trace file over its life. A test writes
// the tracing key and opens scopes; the first record makes the module choose a sink from the
// settings word, and that sink stays until Reload() stands in for unloading and loading the
// module. The tests then read the file back or inspect the sink held in the shared trace state.
// Some tests build a sink directly, to fix the settings word themselves or to play a second
// process. Anything placed at the file's path has to be there before the first scope.
class SinkTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    file_ = registry_.dir().File("s.trc3");
  }
  // Uses file_ as it is at the time of the call, so a test that changes the path must do so first.
  // DoTrace is not implied; callers pass it themselves.
  void Registry(const std::vector<std::string>& values) {
    std::vector<std::string> lines = {"\"FileName\"=\"" + file_ + "\""};
    lines.insert(lines.end(), values.begin(), values.end());
    registry_.Tracing(lines);
  }
  // The object dies at the end of the body, so one call writes an enter and a leave record, with
  // date and time records where due.
  void Scope(const char* name) { CTraceScope s(name); }
  std::vector<std::string> Enters(const trc3::Trace& t) {
    std::vector<std::string> out;
    for (const auto& r : t.records)
      if (r.type == '>') out.push_back(r.payload);
    return out;
  }
  std::string file_;
};

struct ChoiceCase {
  const char* name;
  std::vector<std::string> values;
  bool file;
};

class SinkChoiceTest : public SinkTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SinkChoiceTest, FileOnlyWhenDoTraceIsOnAndTraceToFileAllowsIt) {
  // The settings word these values give, at the first record, chooses where records go.
  Registry(GetParam().values);
  Scope("S");
  // Asserted, so that a row with a missing file stops here instead of trying to read it.
  ASSERT_EQ(qvtest::Exists(file_), GetParam().file);
  if (GetParam().file) EXPECT_EQ(Enters(ReadTrace(file_)), (std::vector<std::string>{"S"}));
}

// TraceToFile given as a string does not count as a value, so the default applies and records go
// to the file despite the "0".
INSTANTIATE_TEST_SUITE_P(
    Choice, SinkChoiceTest,
    ::testing::Values(
        ChoiceCase{"DoTraceWithoutTraceToFile", {"\"DoTrace\"=dword:00000001"}, true},
        ChoiceCase{"TraceToFile1", {"\"DoTrace\"=dword:00000001", "\"TraceToFile\"=dword:00000001"}, true},
        ChoiceCase{"TraceToFile0", {"\"DoTrace\"=dword:00000001", "\"TraceToFile\"=dword:00000000"}, false},
        ChoiceCase{"TraceToFile2", {"\"DoTrace\"=dword:00000001", "\"TraceToFile\"=dword:00000002"}, false},
        ChoiceCase{"TraceToFileAsString", {"\"DoTrace\"=dword:00000001", "\"TraceToFile\"=\"0\""}, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(SinkTest, SinkFollowsTheSettingsWordItIsGivenNotTheRegistrysSwitches) {
  // The registry's switches say the opposite of each word: the word decides.
  Registry({"\"DoTrace\"=dword:00000000", "\"TraceToFile\"=dword:00000000", "\"NewFileAlways\"=dword:00000001"});
  using QVTraceNS::kDoTraceBit;
  using QVTraceNS::kTraceToFileBit;
  struct Row {
    DWORD word;
    bool file;
  };
  // Both bits are needed for a file sink. The other three words still give a sink object, never
  // null, just not one that writes to a file.
  const Row rows[] = {{kDoTraceBit | kTraceToFileBit, true}, {kDoTraceBit, false}, {kTraceToFileBit, false}, {0, false}};
  for (const Row& r : rows) {
    QVTraceNS::COutput* sink = QVTraceNS::ChooseSink(r.word);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(dynamic_cast<QVTraceNS::CFileOutput*>(sink) != nullptr, r.file) << std::hex << r.word;
    // ChooseSink hands over ownership here: these sinks are not stored in the trace state, so the
    // test deletes them.
    delete sink;
  }
  // Without the NewFileAlways bit the file is continued, whatever the registry says.
  qvtest::WriteText(file_, "kept");
  { QVTraceNS::CFileOutput sink(kDoTraceBit | kTraceToFileBit); }
  EXPECT_EQ(qvtest::ReadText(file_).substr(0, 4), "kept");
  { QVTraceNS::CFileOutput sink(kDoTraceBit | kTraceToFileBit | QVTraceNS::kNewFileAlwaysBit); }
  EXPECT_EQ(qvtest::ReadText(file_).substr(0, 8), "trace3\r\n");
}

TEST_F(SinkTest, ChoiceIsMadeOncePerLoad) {
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("First");
  ASSERT_NE(dynamic_cast<QVTraceNS::CFileOutput*>(QVTraceNS::TraceState().Sink()), nullptr);
  Registry({"\"DoTrace\"=dword:00000001", "\"TraceToFile\"=dword:00000000"});
  // Long enough for the second scope to read the changed settings. Its records still go to the
  // file, because the sink was chosen at the first record.
  qvtest::AdvanceTick(31000);
  Scope("Second");
  EXPECT_EQ(Enters(ReadTrace(file_)), (std::vector<std::string>{"First", "Second"}));
  // After a reload the choice is made afresh, now with TraceToFile off, so "Third" goes to a sink
  // that writes nothing.
  Reload();
  Scope("Third");
  EXPECT_NE(dynamic_cast<QVTraceNS::CNoOutput*>(QVTraceNS::TraceState().Sink()), nullptr);
  // The new load replaced nothing: the file stays as the first load left it.
  EXPECT_EQ(Enters(ReadTrace(file_)), (std::vector<std::string>{"First", "Second"}));
}

// An absent NewFileAlways counts as on, so the second load starts the file again, with a single
// header at offset 0 and nothing left of "First".
TEST_F(SinkTest, EachLoadReplacesTheFileWithoutNewFileAlways) {
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("First");
  Reload();
  Scope("Second");
  trc3::Trace t = ReadTrace(file_);
  EXPECT_EQ(t.headers.size(), 1u);
  EXPECT_EQ(t.headers[0].offset, 0u);
  EXPECT_EQ(Enters(t), (std::vector<std::string>{"Second"}));
}

TEST_F(SinkTest, ContinueModeAppendsAContinuationRecordAndKeepsOneHeader) {
  Registry({"\"DoTrace\"=dword:00000001", "\"NewFileAlways\"=dword:00000000"});
  Scope("First");
  Reload();
  // Set after the reload, so the new date appears in the records of the second load alone. The
  // continuation record gives it as 09-07-2018, month first, and comes ahead of that load's first
  // date record.
  qvtest::SetLocalTime(2018, 9, 7, 17, 40, 2, 125);
  Scope("Second");
  trc3::Trace t = ReadTrace(file_);
  ASSERT_EQ(t.headers.size(), 1u);
  EXPECT_EQ(t.headers[0].offset, 0u);
  std::vector<std::string> types;
  for (const auto& r : t.records) types.push_back(std::string(1, r.type) + r.payload);
  EXPECT_EQ(types, (std::vector<std::string>{"t03/07/24", "T14:05:09.045", ">First", "<", "N09-07-2018", "t09/07/18",
                                             "T17:40:02.125", ">Second", "<"}));
}

// An existing file of length 0 counts as new: it needs the header, and there is nothing to
// continue, so no 'N' record is written.
TEST_F(SinkTest, ContinueModeWritesAHeaderIntoAnEmptyFile) {
  Registry({"\"DoTrace\"=dword:00000001", "\"NewFileAlways\"=dword:00000000"});
  qvtest::WriteText(file_, "");
  Scope("S");
  trc3::Trace t = ReadTrace(file_);
  ASSERT_EQ(t.headers.size(), 1u);
  EXPECT_TRUE(t.headers[0].complete);
  for (const auto& r : t.records) EXPECT_NE(r.type, 'N');
}

TEST_F(SinkTest, HeaderIsOneWriteAndEachRecordOneWrite) {
  // One write for the whole header means records that another process appends at the same
  // moment cannot fall between its lines.
  Registry({"\"DoTrace\"=dword:00000001"});
  // Forgets earlier writes, so that the recorded list begins with the header.
  qvtest::ClearWrites();
  Scope("S");
  trc3::Trace t = ReadTrace(file_);
  ASSERT_EQ(t.headers.size(), 1u);
  ASSERT_EQ(t.records.size(), 4u);  // date, time, enter, leave
  // The first record's offset equals the header's length. The others are the 7-byte record header
  // plus payload: 8 for "03/07/24", 12 for "14:05:09.045", 1 for "S" and 0 for the leave.
  std::vector<size_t> expected = {t.records[0].offset, 7 + 8, 7 + 12, 7 + 1, 7};
  EXPECT_EQ(qvtest::WriteSizes(), expected);
}

TEST_F(SinkTest, FailedWritesAreDroppedAndTheNextRecordIsTried) {
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("First");
  // A limit of 0 lets no byte through, and -1 lifts the limit again. Records are lost whole, so
  // the file still parses and "Third" follows "First".
  qvtest::SetFileWriteLimit(0);  // a full disk: nothing gets out
  Scope("Lost");
  qvtest::SetFileWriteLimit(-1);
  Scope("Third");
  trc3::Trace t = ReadTrace(file_);
  EXPECT_FALSE(t.damaged);
  EXPECT_EQ(Enters(t), (std::vector<std::string>{"First", "Third"}));
}

TEST_F(SinkTest, UnwritableFileDropsEveryRecordOfTheLoad) {
  std::string dir = registry_.dir().File("is-a-directory");
  // A directory at the file's path makes opening it for writing fail, whatever rights the test
  // runs with.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  file_ = dir;
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("S");
  auto* out = dynamic_cast<QVTraceNS::CFileOutput*>(QVTraceNS::TraceState().Sink());
  ASSERT_NE(out, nullptr);
  // The sink is still a file sink, as the settings ask, but it holds no file and its writes go
  // nowhere.
  EXPECT_FALSE(out->HasFile());
  Scope("T");  // no retry, no crash
}

// Where the trace directory is shared, another account can put a link or a pipe at the
// trace file's name before the module opens it. The module then keeps no file: the link's
// target is neither emptied nor appended to nor created, and opening a pipe does not block.
// A hard link is a name of the target's own, so it is known by the target having two.
struct PlantedCase {
  const char* name;
  enum { kLinkToFile, kDanglingLink, kPipe, kPipeWithReader, kHardLink } what;
  bool continue_mode;  // "NewFileAlways"=0
};

// GoogleTest finds this function by argument type and prints the case name in failure messages
// instead of the object's raw bytes.
void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedFileTest : public SinkTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFileTest, TracingStaysOffAndNothingBehindTheNameIsTouched) {
  const PlantedCase& c = GetParam();
  const std::string target = registry_.dir().File("victim");
  int reader = -1;
  switch (c.what) {
    case PlantedCase::kLinkToFile:
      qvtest::WriteText(target, "precious");
      ASSERT_EQ(symlink(target.c_str(), file_.c_str()), 0);
      break;
    case PlantedCase::kDanglingLink: ASSERT_EQ(symlink(target.c_str(), file_.c_str()), 0); break;
    case PlantedCase::kHardLink:
      qvtest::WriteText(target, "precious");
      ASSERT_EQ(link(target.c_str(), file_.c_str()), 0);
      break;
    case PlantedCase::kPipe: ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0); break;
    case PlantedCase::kPipeWithReader:
      ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
      reader = open(file_.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      break;
  }
  std::vector<std::string> values = {"\"DoTrace\"=dword:00000001"};
  if (c.continue_mode) values.push_back("\"NewFileAlways\"=dword:00000000");
  Registry(values);
  Scope("S");
  Scope("T");

  auto* out = dynamic_cast<QVTraceNS::CFileOutput*>(QVTraceNS::TraceState().Sink());
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->HasFile());
  struct stat st;
  ASSERT_EQ(lstat(file_.c_str(), &st), 0);
  switch (c.what) {
    case PlantedCase::kLinkToFile:
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(qvtest::ReadText(target), "precious");
      break;
    case PlantedCase::kDanglingLink:
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_FALSE(qvtest::Exists(target)) << "the link's target is not created";
      break;
    case PlantedCase::kHardLink:
      EXPECT_EQ(st.st_nlink, 2u);
      EXPECT_EQ(qvtest::ReadText(target), "precious");
      break;
    case PlantedCase::kPipe:
    case PlantedCase::kPipeWithReader: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
  }
  if (reader >= 0) {
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing was written into the pipe";
    close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedFileTest,
    ::testing::Values(PlantedCase{"LinkToAFileNewFileAlways", PlantedCase::kLinkToFile, false},
                      PlantedCase{"LinkToAFileContinued", PlantedCase::kLinkToFile, true},
                      PlantedCase{"DanglingLinkNewFileAlways", PlantedCase::kDanglingLink, false},
                      PlantedCase{"DanglingLinkContinued", PlantedCase::kDanglingLink, true},
                      PlantedCase{"HardLinkNewFileAlways", PlantedCase::kHardLink, false},
                      PlantedCase{"HardLinkContinued", PlantedCase::kHardLink, true},
                      PlantedCase{"PipeNewFileAlways", PlantedCase::kPipe, false},
                      PlantedCase{"PipeContinued", PlantedCase::kPipe, true},
                      PlantedCase{"PipeWithAReaderNewFileAlways", PlantedCase::kPipeWithReader, false},
                      PlantedCase{"PipeWithAReaderContinued", PlantedCase::kPipeWithReader, true}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// The process's umask cleared, for as long as the object lives.
class NoUmask {
 public:
  // umask returns the mask it replaces, so one call both clears and saves it. The mask belongs to
  // the whole process, which is why the destructor must put it back.
  NoUmask() : old_(umask(0)) {}
  ~NoUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST_F(SinkTest, NewFilesAndDirectoriesAreWritableByTheirOwnerOnly) {
  NoUmask no_umask;  // whatever the umask would let through
  const std::string dir = registry_.dir().File("made");
  // No FileName is given, so the module names the file itself. Neither "made" nor "sub" exists
  // yet, so both levels have to be created.
  registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"TracePath\"=\"" + dir + "/sub\""});
  Scope("S");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // With the umask cleared, the mode found is the one the module asked for. Under a usual mask of
  // 022, a request for 0777 would also end up as 0755 and go unnoticed.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((dir + "/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  DIR* d = opendir((dir + "/sub").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (struct dirent* e = readdir(d)) {
    // Skips "." and "..". The name of the file is not known here, so the directory is listed and
    // must hold exactly one entry.
    if (e->d_name[0] == '.') continue;
    ++files;
    ASSERT_EQ(stat((dir + "/sub/" + e->d_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << e->d_name;
  }
  closedir(d);
  EXPECT_EQ(files, 1);
}

TEST_F(SinkTest, TraceKeySettingEnciphersWithThatKey) {
  const char* text = "01234567 89ABCDEF 0BADF00D 12345678 CAFEBABE 00C0FFEE";
  Registry({"\"DoTrace\"=dword:00000001", std::string("\"TraceKey\"=\"") + text + "\""});
  Scope("QvfpddOpen");
  QVTraceNS::CTraceKey key;
  ASSERT_TRUE(QVTraceNS::ParseTraceKey(text, &key));
  trc3::Trace with_key;
  ASSERT_TRUE(trc3::ReadFile(file_, key, &with_key));
  EXPECT_EQ(Enters(with_key), (std::vector<std::string>{"QvfpddOpen"}));
  // ReadTrace uses the built-in key, so it must fail to recover the name. Without this check, a
  // module that ignored the setting could only be caught by the read above.
  EXPECT_NE(Enters(ReadTrace(file_)), (std::vector<std::string>{"QvfpddOpen"}));
}

TEST_F(SinkTest, MalformedTraceKeyFallsBackToTheBuiltInKey) {
  // Three words instead of six. The setting is ignored as a whole, and tracing goes on with the
  // key that ReadTrace uses.
  Registry({"\"DoTrace\"=dword:00000001", "\"TraceKey\"=\"1 2 3\""});
  Scope("S");
  EXPECT_EQ(Enters(ReadTrace(file_)), (std::vector<std::string>{"S"}));
}

TEST_F(SinkTest, RecordsOfASinkLandAfterWhatAnotherLoadWrote) {
  // Another process of the same executable starting without "NewFileAlways" empties the
  // shared file and writes a new header; this load's later records follow it.
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("Mine");
  {
    QVTraceNS::CFileOutput other(QVTraceNS::TraceState().SettingsWord());  // the other process's sink
    ASSERT_TRUE(other.HasFile());
    // A hand-made enter record: thread id 1, type '>', length 5 with the low byte first, then
    // "Other". That makes 7 + 5 = 12 bytes, the count passed to Write; the rest of the array is
    // unused.
    uint8_t record[16] = {1, 0, 0, 0, '>', 5, 0, 'O', 't', 'h', 'e', 'r'};
    other.Write(record, 12);
  }
  // The file is now shorter or differently filled than when this load last wrote. Writing at a
  // remembered position could leave a gap or overwrite "Other", so the record has to go to the
  // current end.
  Scope("MineAgain");
  trc3::Trace t = ReadTrace(file_);
  EXPECT_FALSE(t.damaged);
  ASSERT_EQ(t.headers.size(), 1u);
  EXPECT_EQ(t.headers[0].offset, 0u);
  EXPECT_EQ(Enters(t), (std::vector<std::string>{"Other", "MineAgain"}));
}

bool ProcessHasOpen(const std::string& path) {
  DIR* d = opendir("/proc/self/fd");
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminating zero, so the string is built from the returned length. Entries
    // that are not links, such as "." and "..", give -1 and are skipped.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) found = true;
  }
  closedir(d);
  return found;
}

TEST_F(SinkTest, FileStaysOpenWhileLoadedAndIsClosedAtUnload) {
  Registry({"\"DoTrace\"=dword:00000001"});
  Scope("S");
  char real[4096];
  // The links in /proc show resolved paths, so the name is resolved too before comparing. This is
  // done after the scope, because realpath needs the file to exist.
  ASSERT_NE(realpath(file_.c_str(), real), nullptr);
  EXPECT_TRUE(ProcessHasOpen(real));
  Reload();
  EXPECT_FALSE(ProcessHasOpen(real));
}

TEST_F(SinkTest, WriteTraceRecordIgnoresNull) {
  Registry({"\"DoTrace\"=dword:00000001"});
  // The lock is held across the call into the record writer and the look at the shared state.
  QVTraceNS::CTraceLock lock;
  QVTraceNS::WriteTraceRecord(nullptr, 7);
  // The sink is chosen on the way to writing a record, so it being null still shows that the null
  // record was turned away before that step, despite the length of 7.
  EXPECT_EQ(QVTraceNS::TraceState().Sink(), nullptr) << "a null record chooses no sink";
}

}  // namespace
