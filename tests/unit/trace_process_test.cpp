// Tests that need processes of their own: several processes appending to one trace file,
// a process that ends while a thread is tracing, and the real module loaded and unloaded.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_environment.h"
#include "trace/state.h"
#include "trace_test_support.h"

extern char** environ;

namespace {

using qvtest::TraceTest;

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(rc, 0) << args[0];
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class ProcessTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    qvtest::UseRealClocks();
    file_ = registry_.dir().File("shared.trc3");
  }
  std::string file_;
};

TEST_F(ProcessTest, EightProcessesAppendToOneFileWithoutLosingARecord) {
  constexpr int kProcesses = 8;
  constexpr int kScopes = 2000;
  registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"NewFileAlways\"=dword:00000000", "\"FileName\"=\"" + file_ + "\""});
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) pids.push_back(Spawn({QV_TRACE_CHILD, "scopes", std::to_string(kScopes)}));
  for (pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);

  trc3::Trace t = ReadTrace(file_);
  EXPECT_FALSE(t.damaged) << "at offset " << t.damaged_at;
  EXPECT_FALSE(t.truncated);
  ASSERT_FALSE(t.headers.empty());
  EXPECT_EQ(t.headers[0].offset, 0u);
  size_t continuations = 0;
  for (const auto& r : t.records) continuations += r.type == 'N';
  // Each process found the file empty (header) or not (continuation record).
  EXPECT_EQ(t.headers.size() + continuations, static_cast<size_t>(kProcesses));
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), static_cast<size_t>(kProcesses));
  for (const auto& v : views) {
    EXPECT_EQ(v.enters, static_cast<size_t>(kScopes)) << v.thread;
    EXPECT_EQ(v.leaves, static_cast<size_t>(kScopes)) << v.thread;
    EXPECT_EQ(v.messages, static_cast<size_t>(kScopes)) << v.thread;
    EXPECT_EQ(v.unmatched_leaves, 0u);
  }
}

TEST_F(ProcessTest, ProcessEndsCleanlyWhileAThreadKeepsTracing) {
  registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""});
  EXPECT_EQ(Wait(Spawn({QV_TRACE_CHILD, "exit-tracing"})), 0);
  trc3::Trace t = ReadTrace(file_);
  EXPECT_FALSE(t.damaged);
  EXPECT_FALSE(t.truncated) << "records land whole, also the last";
  auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_GE(views[0].enters, 200u);
}

TEST_F(ProcessTest, ModuleLoadCreatesNothingAndOwnsTheProcessMutexUntilUnload) {
  registry_.Tracing({"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""});
  // This program's own copy of the tracing objects made the mutex too: let it go, so only
  // the module's is left to find.
  QVTraceNS::TraceStateTestPeer::CloseProcessMutex();
  WCHAR name[16];
  QVTraceNS::FormatProcessMutexName(name, 16);
  EXPECT_EQ(qvtest::Narrow(name), std::to_string(getpid()));
  HANDLE before = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name);
  ASSERT_EQ(before, nullptr) << "no mutex of this name before the load";

  // The module imports the processing library, which this program does not link: the test's
  // registration puts the build's lib on LD_LIBRARY_PATH.
  ASSERT_TRUE(qvenv::LibraryOnPath("libqvmx.so", "tests/unit/trace.cmake"));
  void* module = dlopen(QV_TRACE_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  HANDLE seen = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_NE(seen, nullptr) << "the module's mutex is visible by name while it is loaded";
  if (seen) CloseHandle(seen);
  EXPECT_FALSE(qvtest::Exists(file_)) << "loading opens no trace file";
  ASSERT_EQ(dlclose(module), 0);

  EXPECT_EQ(dlopen(QV_TRACE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module really unloaded";
  HANDLE after = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_EQ(after, nullptr) << "the mutex is gone with the module";
  EXPECT_FALSE(qvtest::Exists(file_));
}

}  // namespace
