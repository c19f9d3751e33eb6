// The trace file's name and its directories.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "trace/naming.h"
#include "trace/registry_values.h"
#include "trace/state.h"
#include "trace_test_support.h"

namespace {

using qvtest::Narrow;
using qvtest::TraceTest;
using qvtest::Wide;

// Expected names are put together at run time from Session(), ExeDir() and the program's name,
// since none of these is fixed. The module handle and the session id live in the shared
// TraceState, the values in the test registry.
class NamingTest : public TraceTest {
 protected:
  // A module handle set by one test would stay in the shared state and change the directory and
  // the module part of the names in the next, so it is cleared here.
  void TearDown() override {
    QVTraceNS::TraceState().SetModuleHandle(nullptr);
    TraceTest::TearDown();
  }
  // BuildTraceFileName with the tracing key holding lines; "<false>" when it fails.
  std::string Build(const std::vector<std::string>& lines) {
    registry_.Tracing(lines);
    HKEY key = QVTraceNS::OpenTracingKey();
    // MAX_PATH is 260 units, so the longest name that can come back has 259 characters and its
    // NUL.
    WCHAR name[MAX_PATH] = {};
    bool ok = QVTraceNS::BuildTraceFileName(key, name);
    QVTraceNS::CloseKey(key);
    return ok ? Narrow(name) : "<false>";
  }
  std::string Session() { return std::to_string(QVTraceNS::TraceState().SessionId()); }
  // Keeps the final '/', so a caller can append a file name directly. readlink writes no NUL,
  // which is why the string is built from the returned length.
  std::string ExeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
  }
  // The value goes in unescaped. Registry text writes one backslash as two, so a caller has to
  // double its own.
  std::string Str(const std::string& name, const std::string& value) { return "\"" + name + "\"=\"" + value + "\""; }
};

TEST_F(NamingTest, FileNameIsUsedUnchangedAndCreatesNoDirectory) {
  std::string path = registry_.dir().File("missing/dir/x.trc3");
  // TracePath is set as well, to show that FileName wins over it: neither directory may appear
  // afterwards.
  EXPECT_EQ(Build({Str("FileName", path), Str("TracePath", registry_.dir().File("other"))}), path);
  EXPECT_FALSE(qvtest::Exists(registry_.dir().File("missing")));
  EXPECT_FALSE(qvtest::Exists(registry_.dir().File("other")));
}

TEST_F(NamingTest, WithoutValuesTheModulesDirectoryExecutableModuleAndSessionFormTheName) {
  // The module here is the C library, so that its name and extension differ from the
  // executable's (a function no sanitizer intercepts, so its address lies in the library).
  Dl_info info;
  void* in_libc = reinterpret_cast<void*>(&gnu_get_libc_version);
  ASSERT_NE(dladdr(in_libc, &info), 0);
  QVTraceNS::TraceState().SetModuleHandle(PalModuleFromAddress(in_libc));
  ASSERT_NE(QVTraceNS::TraceState().ModuleHandle(), nullptr);
  std::string lib = info.dli_fname;
  std::string file = lib.substr(lib.find_last_of('/') + 1);  // libc.so.6
  std::string dir = lib.substr(0, lib.find_last_of('/') + 1);
  // Splits at the last dot: "libc.so.6" gives "libc.so" and ".6". With a program "t" in session 1
  // the expected name ends in "t.libc.so.6.x64.1.trc3".
  size_t dot = file.find_last_of('.');
  EXPECT_EQ(Build({}), dir + qvtest::ProgramName() + "." + file.substr(0, dot) + file.substr(dot) + ".x64." + Session() + ".trc3");
}

// The program's name fills both places, executable and module: "t" in session 1 gives
// "t.t.x64.1.trc3" in the executable's directory. This holds only while the module handle is null.
TEST_F(NamingTest, TestProgramStandsForTheModuleWithoutAHandle) {
  std::string self = qvtest::ProgramName();
  EXPECT_EQ(Build({}), ExeDir() + self + "." + self + ".x64." + Session() + ".trc3");
}

TEST_F(NamingTest, TracePathIsCreatedAndUsed) {
  std::string self = qvtest::ProgramName();
  std::string leaf = self + "." + self + ".x64." + Session() + ".trc3";
  // Two levels are missing, so "logs" has to be made before "trace".
  std::string nested = registry_.dir().File("logs/trace");
  EXPECT_EQ(Build({Str("TracePath", nested)}), nested + "/" + leaf);
  EXPECT_TRUE(qvtest::Exists(nested));
  // A trailing separator (either kind) is not doubled.
  EXPECT_EQ(Build({Str("TracePath", nested + "/")}), nested + "/" + leaf);
  // Four backslashes in the source are two in the registry text and one in the value. That one is
  // kept as the separator, not turned into '/'.
  EXPECT_EQ(Build({Str("TracePath", nested + "\\\\")}), nested + "\\" + leaf);
  // Environment references are taken literally.
  std::string literal = registry_.dir().File("%TEMP%");
  EXPECT_EQ(Build({Str("TracePath", literal)}), literal + "/" + leaf);
  EXPECT_TRUE(qvtest::Exists(literal));
  // Empty: a name relative to the current directory.
  EXPECT_EQ(Build({Str("TracePath", "")}), leaf);
}

TEST_F(NamingTest, StringValuesCountOnlyAsTerminatedStringsThatFit) {
  // The name built with no values at all. A FileName that is rejected has to give exactly this, as
  // if it had not been set.
  std::string fallback = Build({});
  std::string path = registry_.dir().File("a.trc3");
  // REG_EXPAND_SZ as UTF-16LE bytes: "/x" and its NUL.
  EXPECT_EQ(Build({"\"FileName\"=hex(2):2f,00,78,00,00,00"}), "/x");
  EXPECT_EQ(Build({"\"FileName\"=hex(2):2f,00,78,00"}), fallback) << "no terminating NUL";
  // Three bytes are one and a half UTF-16 units.
  EXPECT_EQ(Build({"\"FileName\"=hex(1):2f,00,78"}), fallback) << "odd byte count";
  EXPECT_EQ(Build({"\"FileName\"=dword:00000001"}), fallback) << "a number";
  // The data is "/" with its NUL and would do as a string; the type alone rules it out.
  EXPECT_EQ(Build({"\"FileName\"=hex(7):2f,00,00,00,00,00"}), fallback) << "REG_MULTI_SZ";
  // 260 characters and the NUL need 261 units, one more than MAX_PATH; the 259 of the next case
  // fill it exactly.
  EXPECT_EQ(Build({Str("FileName", std::string(260, 'f'))}), fallback) << "261 characters with the NUL";
  EXPECT_EQ(Build({Str("FileName", std::string(259, 'f'))}), std::string(259, 'f'));
  // An empty FileName counts: an empty name, which no file can have.
  EXPECT_EQ(Build({Str("FileName", "")}), "");
  // No bytes means no NUL either, yet this counts as an empty string, unlike the unterminated "/x"
  // above.
  EXPECT_EQ(Build({"\"FileName\"=hex(1):"}), "");
}

TEST_F(NamingTest, NameThatDoesNotFitFails) {
  // One name of 230 characters is within the usual 255-byte limit of a file system, so it is the
  // whole path, with the file name added, that gets too long.
  std::string deep = registry_.dir().File(std::string(230, 'd'));
  EXPECT_EQ(Build({Str("TracePath", deep)}), "<false>");
}

TEST_F(NamingTest, SessionIdIsLookedUpOnceAndMatchesTheProcess) {
  DWORD expected = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &expected));
  EXPECT_EQ(QVTraceNS::TraceState().SessionId(), expected);
  QVTraceNS::TraceStateTestPeer::SetSessionId(expected + 5);  // a second lookup would undo this
  EXPECT_EQ(QVTraceNS::TraceState().SessionId(), expected + 5);
}

TEST_F(NamingTest, CreateDirectoryPathResults) {
  std::string base = registry_.dir().path();
  qvtest::WriteText(base + "/file", "x");
  ASSERT_EQ(symlink((base + "/nowhere").c_str(), (base + "/dangling").c_str()), 0);
  struct Case {
    std::string path;
    HRESULT result;
    bool exists_after;
  } const cases[] = {
      {base, 0, true},
      {base + "/a/b/c", 0, true},
      {base + "\\w1\\w2", 0, true},
      {"///", 0, true},
      {base + "/file/sub", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), false},
      // The name exists but is no directory that can be searched: creating it reports
      // "already exists", which counts as made (as when another process made it first).
      {base + "/dangling", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVTraceNS::CreateDirectoryPath(Wide(c.path).c_str()), c.result) << c.path;
    struct stat st;
    std::string native = c.path;
    // To stat a backslash is an ordinary character, so "\w1\w2" would be looked up as part of one
    // name instead of two nested directories.
    std::replace(native.begin(), native.end(), '\\', '/');
    EXPECT_EQ(stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.exists_after) << c.path;
  }
  // Null and empty are invalid arguments, while "///" above succeeds because it names the root.
  EXPECT_EQ(QVTraceNS::CreateDirectoryPath(nullptr), E_INVALIDARG);
  EXPECT_EQ(QVTraceNS::CreateDirectoryPath(W("")), E_INVALIDARG);
}

TEST_F(NamingTest, CreateDirectoryPathFromManyThreadsAtOnceAllSucceed) {
  // Four levels to make, each a chance for one thread to find that another has just made it.
  std::string target = registry_.dir().File("race/one/two/three");
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the results are read after the joins, so no lock
  // is needed. The start value -1 is no success, so a result never written would show.
  std::vector<HRESULT> results(8, -1);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = QVTraceNS::CreateDirectoryPath(Wide(target).c_str()); });
  for (auto& t : threads) t.join();
  for (HRESULT r : results) EXPECT_EQ(r, 0);
  EXPECT_TRUE(QVTraceNS::DirectoryExists(Wide(target).c_str()));
}

TEST_F(NamingTest, DirectoryExistsAndAppendBackslash) {
  std::string base = registry_.dir().path();
  qvtest::WriteText(base + "/file", "x");
  EXPECT_TRUE(QVTraceNS::DirectoryExists(Wide(base).c_str()));
  EXPECT_TRUE(QVTraceNS::DirectoryExists(Wide(base + "/").c_str()));
  EXPECT_FALSE(QVTraceNS::DirectoryExists(Wide(base + "/file").c_str()));
  EXPECT_FALSE(QVTraceNS::DirectoryExists(Wide(base + "/missing").c_str()));
  EXPECT_FALSE(QVTraceNS::DirectoryExists(W("")));
  EXPECT_FALSE(QVTraceNS::DirectoryExists(nullptr));

  struct Case {
    // The capacity includes the NUL: "abc" takes 4 units, so a separator fits with 5 but not with
    // 4, and the text then stays as it was. An empty string stays empty, as a lone separator would
    // name the root.
    const char* in;
    size_t capacity;
    const char* out;
  } const cases[] = {
      {"a", 8, "a/"}, {"a/", 8, "a/"}, {"a\\", 8, "a\\"}, {"", 8, ""}, {"abc", 4, "abc"}, {"abc", 5, "abc/"}, {"abc", 0, "abc"},
  };
  for (const Case& c : cases) {
    // Zero-filled, so the text copied in without its NUL is still terminated.
    WCHAR buf[16] = {};
    std::u16string in = Wide(c.in);
    std::copy(in.begin(), in.end(), buf);
    QVTraceNS::AppendBackslash(buf, c.capacity);
    EXPECT_EQ(Narrow(buf), c.out) << c.in << " " << c.capacity;
  }
  // Has no result to compare; the call only has to return.
  QVTraceNS::AppendBackslash(nullptr, 8);
}

}  // namespace
