// trc3dump on a trace the Windows form wrote: the DLL traces QvfpddExit calls (scope open and
// close, "not loaded") to a file set in the real registry, with this program's clock seam
// moving the local time 7 ms at every read, so each call lasts one step (the first two: its
// file's header reads the clock too). trc3dump.exe, run as its own process, prints the
// latency and writes the page; the header lines in it are the Windows ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "module_fixture.h"
#include "tracing_support.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

// The clock seam: while g_reads >= 0 the module's local time is 7 March 2024 14:05:09.000
// plus 7 ms for every read before this one.
static LONG g_reads = -1;
extern "C" __declspec(dllexport) int qv_test_local_time(SYSTEMTIME* now) {
  if (g_reads < 0) return 0;
  const LONG ms = 9000 + 7 * g_reads++;
  *now = SYSTEMTIME{2024, 3, 4, 7, 14, static_cast<WORD>(5 + ms / 60000), static_cast<WORD>(ms / 1000 % 60),
                    static_cast<WORD>(ms % 1000)};
  return 1;
}

namespace wintest {
namespace {

constexpr int kCalls = 5;

// Runs bin\trc3dump.exe with `args`; its exit code, its standard output into *out.
DWORD RunTrc3dump(const std::wstring& args, std::string* out) {
  const std::wstring out_path = FreshTracePath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-output");
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1000;
  std::wstring command = L"\"" + Join(BinDir(), L"trc3dump.exe") + L"\" " + args;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  DWORD code = 1001;
  if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(file);
  const std::vector<unsigned char> bytes = ReadAll(out_path);
  out->assign(bytes.begin(), bytes.end());
  DeleteFileW(out_path.c_str());
  return code;
}

class TraceTool : public ModuleTest {
 protected:
  TraceTool() { load_at_setup = false; }
  void SetUp() override {
    ModuleTest::SetUp();
    path = FreshTracePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    ASSERT_EQ(SetTracingString(L"FileName", path), 0);
    LoadModule();
    g_reads = 0;
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kNotLoaded);
    g_reads = -1;
    UnloadModule();
  }
  void TearDown() override {
    DeleteFileW(path.c_str());
    ModuleTest::TearDown();
  }

  TracingScope registry;
  std::wstring path;
};

TEST_F(TraceTool, LatencyOfTheWindowsFormsTrace) {
  trc3::Trace trace;
  ASSERT_TRUE(ReadTrace(path, &trace));
  const trc3::Timeline tl = trc3::BuildTimeline(trace);
  std::vector<trc3::Millis> durations;
  for (const trc3::Scope& s : tl.scopes) durations.push_back(s.Duration());
  EXPECT_EQ(durations, (std::vector<trc3::Millis>{14, 7, 7, 7, 7}));
  ASSERT_EQ(tl.lanes.size(), 1u);
  EXPECT_EQ(tl.lanes[0].thread, GetCurrentThreadId());

  std::string out;
  ASSERT_EQ(RunTrc3dump(L"--summary \"" + path + L"\"", &out), 0u) << out;
  // native, calls, open, timed, median, p90, p99, max, errors
  EXPECT_NE(out.find("\nQvfpddExit       5     0       5        7       14       14       14  -\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("open at the end of the file: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("from 03/07/24 14:05:09.000 to 03/07/24 14:05:09.070 (70 ms)"), std::string::npos) << out;
}

TEST_F(TraceTool, PageOfTheWindowsFormsTraceCarriesItsHeader) {
  trc3::Trace trace;
  ASSERT_TRUE(ReadTrace(path, &trace));
  ASSERT_EQ(trace.headers.size(), 1u);
  const std::wstring page = path + L".html";
  std::string out;
  ASSERT_EQ(RunTrc3dump(L"--html \"" + page + L"\" \"" + path + L"\"", &out), 0u) << out;
  EXPECT_NE(out.find(": 1 lanes, 5 bars"), std::string::npos) << out;
  const std::vector<unsigned char> bytes = ReadAll(page);
  DeleteFileW(page.c_str());
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_NE(html.find("data-lanes=\"1\" data-bars=\"5\""), std::string::npos);
  // The machine and module lines as this system wrote them: OS, machine, file version.
  for (const std::string& line : trace.headers[0].lines) {
    if (line.rfind("OS: ", 0) == 0 || line.rfind("Machine name: ", 0) == 0 || line.rfind("FileVersion: ", 0) == 0)
      EXPECT_NE(html.find("<div class=\"hl key\">" + line + "</div>"), std::string::npos) << line;
  }
  EXPECT_EQ(html.find("FileVersion: UNKNOWN"), std::string::npos) << "the DLL's version resource is read";
}

TEST_F(TraceTool, CutShortCopyIsReadUpToTheCut) {
  std::vector<unsigned char> bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 3u);
  const std::wstring cut = path + L".cut.trc3";
  HANDLE f = CreateFileW(cut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The last record is a 7-byte leave: cut into its head.
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size() - 3), &written, nullptr);
  CloseHandle(f);
  std::string out;
  const DWORD code = RunTrc3dump(L"--summary \"" + cut + L"\"", &out);
  DeleteFileW(cut.c_str());
  ASSERT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("the file ends inside a record or header at offset " + std::to_string(bytes.size() - 7)), std::string::npos)
      << out;
  EXPECT_NE(out.find("open at the end of the file: 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace wintest
