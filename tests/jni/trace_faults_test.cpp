// Tracing and file faults under the real module: the trace file cannot be made (directory
// missing, a path through a plain file), the disk is full (/dev/full, or the file seam
// failing whole writes or cutting them short), the settings file vanishes or is cut short
// mid-run, the trace file is deleted or emptied while the module has it open. In each case
// the reader natives give exactly the results they gave before the fault, nothing crashes,
// and the trace file holds only whole records. Each case runs in its own process (a fresh
// load of the module and its sink), with the clock seam moving time past the 30 s refresh.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"
#include "trc3_reader.h"

using namespace qvtest;
using namespace readertest;

namespace {

// The module's clock and file seams, exported by this program.
std::atomic<uint32_t> g_tick{1000000};
std::atomic<long> g_write_limit{-1};

}  // namespace

extern "C" __attribute__((visibility("default"))) int qv_test_tick_count(uint32_t* now) {
  *now = g_tick.load();
  return 1;
}

extern "C" __attribute__((visibility("default"))) long qv_test_file_write(const void*, uint32_t) {
  return g_write_limit.load();
}

namespace {

// One pass over the reader natives: each status, and what the natives delivered.
std::vector<std::string> Workload() {
  JNIEnv* env = Env();
  env->PushLocalFrame(64);
  std::vector<std::string> out;
  auto note = [&](const char* what, long long value) { out.push_back(std::string(what) + "=" + std::to_string(value)); };
  note("init", Init());
  ReaderKit kit = ReaderKit::Find();
  if (kit.ok()) kit.Configure(kTwoReaders);
  jobject count = NewIntHolder(4);
  note("query", QueryDevices(count, NewDescriptions(4), NewIntHolders(4, -1), NewIntHolders(4, -1)));
  note("count", GetInt(count, "value"));
  jobject holder = NewLongHolder(0);
  note("open", Open("Reader B", 0, holder));
  const jlong b = GetLong(holder, "value");
  note("handle", b != 0);
  jobject reader_status = NewIntHolder(-1);
  note("status", GetStatus(b, NewReaderStatus(), reader_status));
  note("reader status", GetInt(reader_status, "value"));
  jobject r1 = NewIntHolder(-1), r2 = NewIntHolder(-1), image = NewFid(1);
  note("capture", Capture(b, 100, kAnsi381, 1000, 3, 0, r1, r2, image));
  note("capture result", GetInt(r1, "value"));
  note("image bytes", static_cast<long long>(GetBytes(image).size()));
  note("set parameter", SetParameter(b, 0x0104, NewBytes({200})));
  jobject p = NewParameter();
  note("get parameter", GetParameter(b, 0x0104, p));
  const Bytes data = GetBytes(p, "data");
  note("parameter", data.size() == 1 ? data[0] : -1);
  // Refused by the library: its status goes through the error gate into the trace.
  note("bad parameter", SetParameter(b, 0x0100, NewBytes({1})));
  note("close", Close(b));
  note("exit", Exit());
  env->PopLocalFrame(nullptr);
  return out;
}

struct Files {
  std::string dir, reg, trace;
};

void WriteRegistry(const Files& f, const std::string& values) {
  std::ofstream out(f.reg, std::ios::binary | std::ios::trunc);
  out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
      << "\"DoTrace\"=dword:00000001\r\n" << values;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The trace file as the reader reads it: whether it is there and whole, and its scope,
// message and error records as ">name", "<", "U:text", "E:text".
struct Seen {
  bool exists = false, whole = false, header = false;
  std::vector<std::string> events;
};

Seen Look(const std::string& path) {
  Seen s;
  trc3::Trace t;
  s.exists = Exists(path) && trc3::ReadFile(path, QVTraceNS::DefaultTraceKey(), &t);
  if (!s.exists) return s;
  s.whole = !t.damaged && !t.truncated;
  s.header = !t.headers.empty();
  for (const trc3::Record& r : t.records) {
    switch (r.type) {
      case trc3::kEnter: s.events.push_back(">" + r.payload); break;
      case trc3::kLeave: s.events.push_back("<"); break;
      case trc3::kMessage: s.events.push_back("U:" + r.payload); break;
      case trc3::kError: s.events.push_back("E:" + r.payload); break;
      default: break;
    }
  }
  return s;
}

std::vector<std::string> Times(const std::vector<std::string>& pass, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), pass.begin(), pass.end());
  return out;
}

// What a case leaves in the trace file after its three passes: the first before the
// fault, the second under it, the third after it is mended.
enum class Trace {
  kNone,            // no trace file at the trace path
  kFirstAndLast,    // the first and the third pass, nothing of the second
  kLastInFull,      // begins with the first pass and ends with the whole third pass (the
                    // second left what a disk that lets a few bytes through let out)
  kAllThree,        // every pass
  kAfterEmptying,   // the second and third pass, without a header
  kUntouched,       // what another account planted at the trace path is as it was
};

struct Case {
  const char* name;
  // Registry values besides DoTrace=1, given the case's files.
  std::function<std::string(const Files&)> values;
  std::function<void(const Files&)> fault;
  std::function<void(const Files&)> mend;
  Trace expect;
};

// A file of the module's user that a link planted at the trace path points to.
std::string Victim(const Files& f) { return f.dir + "/victim"; }

std::string PlantLink(const Files& f) {
  std::ofstream(Victim(f)) << "precious";
  EXPECT_EQ(symlink(Victim(f).c_str(), f.trace.c_str()), 0);
  return "\"FileName\"=" + Quoted(f.trace) + "\r\n";
}

bool Is(const std::string& path, mode_t type) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Advance() { g_tick.fetch_add(30001); }

const Case kCases[] = {
    {"TraceDirectoryMissing",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.dir + "/missing/sub/x.trc3") + "\r\n"; }, nullptr,
     nullptr, Trace::kNone},
    {"TracePathThroughAPlainFile",
     [](const Files& f) {
       std::ofstream(f.dir + "/plain").put('x');
       return "\"TracePath\"=" + Quoted(f.dir + "/plain/sub") + "\r\n";
     },
     nullptr, nullptr, Trace::kNone},
    // A device is no trace file: refused at open, so tracing stays off.
    {"DeviceDevFull", [](const Files&) { return std::string("\"FileName\"=\"/dev/full\"\r\n"); }, nullptr, nullptr,
     Trace::kNone},
    {"DiskFullNothingWritten",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files&) { g_write_limit = 0; }, [](const Files&) { g_write_limit = -1; }, Trace::kFirstAndLast},
    {"DiskFullRecordsCutShort",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files&) { g_write_limit = 3; }, [](const Files&) { g_write_limit = -1; }, Trace::kLastInFull},
    {"RegistryFileVanishes",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files& f) {
       unlink(f.reg.c_str());
       Advance();
     },
     [](const Files& f) {
       WriteRegistry(f, "\"FileName\"=" + Quoted(f.trace) + "\r\n\"DoLog\"=dword:1\r\n");
       Advance();
     },
     Trace::kFirstAndLast},
    {"RegistryCutInsideDoTrace",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files& f) {
       // "dword:0000000" of "dword:00000001": a DoTrace of 0 turns tracing off.
       std::ofstream(f.reg, std::ios::trunc)
           << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
              "\"DoTrace\"=dword:0000000";
       Advance();
     },
     [](const Files& f) {
       WriteRegistry(f, "\"FileName\"=" + Quoted(f.trace) + "\r\n");
       Advance();
     },
     Trace::kFirstAndLast},
    {"RegistryCutInsideItsKeyName",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files& f) {
       std::ofstream(f.reg, std::ios::trunc)
           << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quen";
       Advance();
     },
     [](const Files& f) {
       WriteRegistry(f, "\"FileName\"=" + Quoted(f.trace) + "\r\n");
       Advance();
     },
     Trace::kFirstAndLast},
    {"RegistryCutAfterDoTrace",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n\"DoProfiling\"=dword:0\r\n"; },
     [](const Files& f) {
       // DoTrace still reads 1: tracing goes on into the file already open.
       std::ofstream(f.reg, std::ios::trunc)
           << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
              "\"DoTrace\"=dword:00000001\r\n\"FileN";
       Advance();
     },
     nullptr, Trace::kAllThree},
    // Another account planted a link or a pipe at the trace file's name: tracing stays off,
    // the link's target keeps its bytes, and opening the pipe does not hang the natives.
    {"PlantedLinkNewFileAlways", PlantLink, nullptr, nullptr, Trace::kUntouched},
    {"PlantedLinkContinued",
     [](const Files& f) { return PlantLink(f) + "\"NewFileAlways\"=dword:00000000\r\n"; }, nullptr, nullptr,
     Trace::kUntouched},
    {"PlantedPipe",
     [](const Files& f) {
       EXPECT_EQ(mkfifo(f.trace.c_str(), 0600), 0);
       return "\"FileName\"=" + Quoted(f.trace) + "\r\n";
     },
     nullptr, nullptr, Trace::kUntouched},
    {"TraceFileDeletedWhileLoaded",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files& f) { unlink(f.trace.c_str()); }, nullptr, Trace::kNone},
    {"TraceFileEmptiedWhileLoaded",
     [](const Files& f) { return "\"FileName\"=" + Quoted(f.trace) + "\r\n"; },
     [](const Files& f) { truncate(f.trace.c_str(), 0); }, nullptr, Trace::kAfterEmptying},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each case needs the full stand-in first on LD_LIBRARY_PATH (trace_faults.cmake registers the
// cases so): checked first.
class TraceFaults : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(ReaderOnPath("")); }
};

TEST_P(TraceFaults, NativesGiveTheSameResultsAndTheTraceFileStaysWhole) {
  const Case& c = GetParam();
  Files f;
  f.dir = TempDir();
  f.reg = f.dir + "/faults.reg";
  f.trace = f.dir + "/faults.trc3";
  WriteRegistry(f, c.values(f));
  setenv("QV_REGISTRY", f.reg.c_str(), 1);

  const std::vector<std::string> before = Workload();
  // The pass works: it found the stand-in's readers and captured.
  ASSERT_NE(std::find(before.begin(), before.end(), "count=2"), before.end());
  ASSERT_NE(std::find(before.begin(), before.end(), "capture=0"), before.end());
  const std::vector<std::string> pass = c.expect == Trace::kUntouched ? std::vector<std::string>() : Look(f.trace).events;
  if (c.expect != Trace::kNone && c.expect != Trace::kUntouched) {
    ASSERT_FALSE(pass.empty()) << "the first pass is traced";
  }
  if (c.fault) c.fault(f);
  EXPECT_EQ(Workload(), before) << "under the fault";
  if (c.mend) c.mend(f);
  EXPECT_EQ(Workload(), before) << "after it";

  if (c.expect == Trace::kUntouched) {
    if (Is(f.trace, S_IFLNK)) {
      EXPECT_EQ(Text(Victim(f)), "precious") << "the link's target is neither emptied nor appended to";
    } else {
      EXPECT_TRUE(Is(f.trace, S_IFIFO)) << "the planted pipe stays";
    }
    return;
  }
  const Seen s = Look(f.trace);
  if (c.expect == Trace::kNone) {
    EXPECT_FALSE(s.exists);
    EXPECT_FALSE(Exists(f.dir + "/missing")) << "no directory is made for FileName";
    return;
  }
  ASSERT_TRUE(s.exists);
  EXPECT_TRUE(s.whole) << "every record whole";
  EXPECT_EQ(s.header, c.expect != Trace::kAfterEmptying);
  switch (c.expect) {
    case Trace::kFirstAndLast: EXPECT_EQ(s.events, Times(pass, 2)); break;
    case Trace::kAllThree: EXPECT_EQ(s.events, Times(pass, 3)); break;
    case Trace::kAfterEmptying: EXPECT_EQ(s.events, Times(pass, 2)); break;
    case Trace::kLastInFull:
      ASSERT_GE(s.events.size(), 2 * pass.size());
      EXPECT_TRUE(std::equal(pass.begin(), pass.end(), s.events.begin()));
      EXPECT_TRUE(std::equal(pass.begin(), pass.end(), s.events.end() - static_cast<long>(pass.size())));
      break;
    default: break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
