// Tracing as only Windows shows it: switches read from the real registry (set with reg.exe,
// both registry views), the process-id mutex while the module is loaded, the header's
// version line from the DLL's version resource, the trace file beside the module or in a
// trace directory it creates, the file shared with another process while it is open and
// closed by unloading. A trace point here is QvfpddExit before any init: it opens its scope
// and returns "not loaded".
//
// The program is also the second process of its sharing tests: started with
// QV_TRACE_CHILD=1 in its environment it loads the module, traces one scope and exits.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "import_patch.h"
#include "module_fixture.h"
#include "tracing_support.h"

// The clock seam: while g_tick is nonzero the module's tick count is g_tick.
static DWORD g_tick = 0;
extern "C" __declspec(dllexport) int qv_test_tick_count(DWORD* now) {
  if (g_tick == 0) return 0;
  *now = g_tick;
  return 1;
}

namespace wintest {
namespace {

const wchar_t kChildVariable[] = L"QV_TRACE_CHILD";

class Tracing : public ModuleTest {
 protected:
  Tracing() { load_at_setup = false; }
  void SetUp() override {
    ModuleTest::SetUp();
    g_tick = 0;
    path = FreshTracePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // One scope: enter and leave records "QvfpddExit" when tracing is on.
  void TraceOneScope() { EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kNotLoaded); }

  // Loads the module, traces one scope, unloads it.
  void OneLoad() {
    LoadModule();
    TraceOneScope();
    UnloadModule();
  }

  TracingScope registry;
  std::wstring path;
};

std::vector<std::string> HeaderLines(const trc3::Trace& trace) {
  return trace.headers.empty() ? std::vector<std::string>() : trace.headers[0].lines;
}

TEST_F(Tracing, RegistrySwitchesDecideWhetherThereIsATraceFile) {
  struct Case {
    const char* name;
    std::vector<std::wstring> reg_adds;  // arguments of `reg add "HKLM\Software\Quenvora\Tracing"`
    bool view32;                         // all of them in the 32-bit view
    bool file;
  };
  const Case cases[] = {
      {"no tracing key", {}, false, false},
      {"DoTrace 1", {L"/v DoTrace /t REG_DWORD /d 1"}, false, true},
      {"DoTrace 0xFFFFFFFF", {L"/v DoTrace /t REG_DWORD /d 0xFFFFFFFF"}, false, true},
      {"only in the 32-bit view", {L"/v DoTrace /t REG_DWORD /d 1"}, true, true},
      {"DoTrace as the string 1", {L"/v DoTrace /t REG_SZ /d 1"}, false, false},
      {"DoTrace 0", {L"/v DoTrace /t REG_DWORD /d 0"}, false, false},
      {"TraceToFile 0", {L"/v DoTrace /t REG_DWORD /d 1", L"/v TraceToFile /t REG_DWORD /d 0"}, false, false},
      {"TraceToFile as a string", {L"/v DoTrace /t REG_DWORD /d 1", L"/v TraceToFile /t REG_SZ /d 0"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKitKeys();
    DeleteFileW(path.c_str());
    ASSERT_EQ(SetTracingString(L"FileName", path, c.view32), 0);
    for (const std::wstring& add : c.reg_adds)
      ASSERT_EQ(Reg(L"add \"HKLM\\Software\\Quenvora\\Tracing\" " + add + L" /f" + (c.view32 ? L" /reg:32" : L"")), 0);
    OneLoad();
    ASSERT_EQ(FileExists(path), c.file);
    if (!c.file) continue;
    trc3::Trace trace;
    ASSERT_TRUE(ReadTrace(path, &trace));
    EXPECT_EQ(Payloads(trace, trc3::kEnter), std::vector<std::string>{"QvfpddExit"});
    EXPECT_EQ(Payloads(trace, trc3::kLeave).size(), 1u);
  }
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

std::string ExpectedOsLine() {
  OSVERSIONINFOEXA v = {};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
  if (v.dwPlatformId == 2 && v.dwMajorVersion == 6 && v.dwMinorVersion == 1) return "OS: Windows7";
  char line[80];
  snprintf(line, sizeof line, "OS: UNKNOWN OS(Major:%lu Minor:%lu)", v.dwMajorVersion, v.dwMinorVersion);
  if (v.dwPlatformId != 2 || v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 1)) return line;
  return "(a system older than Windows 7: not expected under Wine)";
}

// The header of a new file: this build, this system and machine, the version resource, and
// the installed products and installation as the registry says.
TEST_F(Tracing, HeaderDescribesBuildMachineProductsAndInstallation) {
  struct Case {
    const char* name;
    std::vector<std::wstring> reg_args;  // full reg.exe argument lists
    std::vector<std::string> products_and_installation;
  };
  const Case cases[] = {
      {"no products, no policy", {}, {"No Kovirel products found", "installation: NETWORK"}},
      {"two products, local installation",
       {L"add \"HKLM\\Software\\Quenvora\\Products\\Alpha\" /v Version /t REG_SZ /d 2.4.0.15 /f",
        L"add \"HKLM\\Software\\Quenvora\\Products\\Beta\" /f",
        L"add \"HKLM\\Software\\Policies\\Quenvora\" /v NetworkSupport /t REG_DWORD /d 0 /f"},
       {"Product: Alpha; Version: 2.4.0.15", "Product: Beta; Version: ERROR(0x2)", "installation: LOCAL"}},
      {"policy not 0",
       {L"add \"HKLM\\Software\\Policies\\Quenvora\" /v NetworkSupport /t REG_DWORD /d 1 /f"},
       {"No Kovirel products found", "installation: NETWORK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKitKeys();
    DeleteFileW(path.c_str());
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    ASSERT_EQ(SetTracingString(L"FileName", path), 0);
    for (const std::wstring& args : c.reg_args) ASSERT_EQ(Reg(args), 0);
    SYSTEMTIME before;
    GetLocalTime(&before);
    OneLoad();
    SYSTEMTIME after;
    GetLocalTime(&after);

    trc3::Trace trace;
    ASSERT_TRUE(ReadTrace(path, &trace));
    ASSERT_EQ(trace.headers.size(), 1u);
    EXPECT_TRUE(trace.headers[0].complete);
    EXPECT_EQ(trace.headers[0].offset, 0u);
    std::vector<std::string> lines = HeaderLines(trace);
    ASSERT_EQ(lines.size(), 8 + c.products_and_installation.size());
    EXPECT_EQ(lines[0], "trace3");
    EXPECT_EQ(lines[1].rfind("Compiled: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], ExpectedOsLine());
    EXPECT_EQ(lines[3].rfind("ServicePack: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Machine name: " + ComputerName());
    EXPECT_EQ(lines[5], "Trace Ver: 3.0.1");
    EXPECT_EQ(lines[6], std::string("FileVersion: ") + QV_VERSION);
    for (size_t i = 0; i < c.products_and_installation.size(); ++i)
      EXPECT_EQ(lines[7 + i], c.products_and_installation[i]);
    char day_before[16], day_after[16];
    snprintf(day_before, sizeof day_before, "%02d/%02d/%04d ", before.wMonth, before.wDay, before.wYear);
    snprintf(day_after, sizeof day_after, "%02d/%02d/%04d ", after.wMonth, after.wDay, after.wYear);
    const std::string& stamp = lines.back();
    EXPECT_TRUE(stamp.rfind(day_before, 0) == 0 || stamp.rfind(day_after, 0) == 0) << stamp;
    EXPECT_EQ(stamp.size(), 23u) << stamp;  // MM/DD/YYYY hh:mm:ss.mmm

    // The header's bytes: CR LF line ends, the closing ".", then the first record.
    std::vector<unsigned char> bytes = ReadAll(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("\r\n.\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.compare(0, 8, "trace3\r\n"), 0);
    EXPECT_EQ(std::count(text.begin(), text.begin() + end, '\n'),
              std::count(text.begin(), text.begin() + end, '\r'));
    EXPECT_EQ(trace.records.front().offset, end + 5);
  }
}

// Load sets up the process-id mutex and nothing else (no registry read, no file); unload
// removes it. A module loaded again makes it again.
TEST_F(Tracing, ProcessIdMutexExistsExactlyWhileTheModuleIsLoaded) {
  ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
  ASSERT_EQ(SetTracingString(L"FileName", path), 0);
  const std::wstring name = std::to_wstring(GetCurrentProcessId());
  auto mutex_exists = [&] {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (m) CloseHandle(m);
    return m != nullptr;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(mutex_exists());
    LoadModule();
    EXPECT_TRUE(mutex_exists()) << "a mutex named " << Narrow(name);
    UnloadModule();
    EXPECT_FALSE(mutex_exists());
  }
  EXPECT_FALSE(FileExists(path)) << "loading and unloading alone write no trace";
}

// What the module's own calls of CloseHandle, DeleteCriticalSection and EnterCriticalSection
// show (its import table pointed at these recorders): after each teardown call, whether the
// trace file is still held open for writing and whether the process-id mutex still exists.
struct TeardownEvent {
  bool delete_cs;
  const void* cs;
  bool file_open;
  bool mutex_exists;
};
struct Recorder {
  BOOL(WINAPI* close_handle)(HANDLE) = nullptr;
  void(WINAPI* delete_cs)(LPCRITICAL_SECTION) = nullptr;
  void(WINAPI* enter_cs)(LPCRITICAL_SECTION) = nullptr;
  std::wstring file, mutex;
  bool counting = false, recording = false;
  std::vector<std::pair<const void*, int>> entered;
  std::vector<TeardownEvent> events;

  bool FileOpen() const {
    HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(f);
    return false;
  }
  bool MutexExists() const {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, mutex.c_str());
    if (m) CloseHandle(m);
    return m != nullptr;
  }
  void Record(bool is_delete, const void* cs) {
    if (recording) events.push_back({is_delete, cs, FileOpen(), MutexExists()});
  }
};
Recorder g_recorder;

BOOL WINAPI RecordingCloseHandle(HANDLE h) {
  BOOL r = g_recorder.close_handle(h);
  g_recorder.Record(false, nullptr);
  return r;
}
void WINAPI RecordingDeleteCriticalSection(LPCRITICAL_SECTION cs) {
  g_recorder.delete_cs(cs);
  g_recorder.Record(true, cs);
}
void WINAPI RecordingEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (g_recorder.counting) {
    auto it = std::find_if(g_recorder.entered.begin(), g_recorder.entered.end(),
                           [cs](const std::pair<const void*, int>& e) { return e.first == cs; });
    if (it == g_recorder.entered.end()) g_recorder.entered.push_back({cs, 1});
    else ++it->second;
  }
  g_recorder.enter_cs(cs);
}

// Unload tears down in the reverse order of load: the sink (closing the trace file), then
// the process-id mutex, then the trace lock (the critical section the trace points take).
TEST_F(Tracing, UnloadClosesTheFileThenTheMutexThenDeletesTheLock) {
  ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
  ASSERT_EQ(SetTracingString(L"FileName", path), 0);
  LoadModule();
  g_recorder = Recorder();
  g_recorder.file = path;
  g_recorder.mutex = std::to_wstring(GetCurrentProcessId());
  HMODULE m = module.handle();
  g_recorder.close_handle = reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(
      PatchImport(m, "KERNEL32.dll", "CloseHandle", reinterpret_cast<void*>(&RecordingCloseHandle)));
  g_recorder.delete_cs = reinterpret_cast<void(WINAPI*)(LPCRITICAL_SECTION)>(PatchImport(
      m, "KERNEL32.dll", "DeleteCriticalSection", reinterpret_cast<void*>(&RecordingDeleteCriticalSection)));
  g_recorder.enter_cs = reinterpret_cast<void(WINAPI*)(LPCRITICAL_SECTION)>(PatchImport(
      m, "KERNEL32.dll", "EnterCriticalSection", reinterpret_cast<void*>(&RecordingEnterCriticalSection)));
  ASSERT_TRUE(g_recorder.close_handle && g_recorder.delete_cs && g_recorder.enter_cs);

  g_recorder.counting = true;
  TraceOneScope();  // opens the file; its trace points take the trace lock
  g_recorder.counting = false;
  ASSERT_TRUE(g_recorder.FileOpen());
  ASSERT_FALSE(g_recorder.entered.empty()) << "the trace points take a critical section";
  const void* lock = std::max_element(g_recorder.entered.begin(), g_recorder.entered.end(),
                                      [](const std::pair<const void*, int>& a, const std::pair<const void*, int>& b) {
                                        return a.second < b.second;
                                      })->first;

  g_recorder.recording = true;
  UnloadModule();
  g_recorder.recording = false;
  const std::vector<TeardownEvent>& ev = g_recorder.events;
  auto first = [&](auto pred) -> std::ptrdiff_t { return std::find_if(ev.begin(), ev.end(), pred) - ev.begin(); };
  const auto file_closed = first([](const TeardownEvent& e) { return !e.file_open; });
  const auto mutex_closed = first([](const TeardownEvent& e) { return !e.mutex_exists; });
  const auto lock_deleted = first([&](const TeardownEvent& e) { return e.delete_cs && e.cs == lock; });
  const auto n = static_cast<std::ptrdiff_t>(ev.size());
  ASSERT_LT(file_closed, n) << "the trace file is closed at unload";
  ASSERT_LT(mutex_closed, n) << "the mutex is closed at unload";
  ASSERT_LT(lock_deleted, n) << "the trace lock is deleted at unload";
  EXPECT_FALSE(ev[file_closed].delete_cs);
  EXPECT_TRUE(ev[file_closed].mutex_exists) << "the sink goes before the mutex";
  EXPECT_FALSE(ev[mutex_closed].delete_cs);
  EXPECT_LT(mutex_closed, lock_deleted) << "the mutex goes before the lock";
}

// The module's CreateFileW and WriteFile calls on the trace file.
struct FileCalls {
  HANDLE(WINAPI* create)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
  BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
  std::wstring file;
  std::vector<std::pair<HANDLE, DWORD>> opened;  // handle, access asked for
  std::vector<DWORD> flags;                      // the flags of every open of the file
  std::vector<std::pair<HANDLE, DWORD>> writes;  // handle, bytes
};
FileCalls g_file_calls;

HANDLE WINAPI RecordingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                   DWORD disposition, DWORD flags, HANDLE tmpl) {
  HANDLE h = g_file_calls.create(name, access, share, sa, disposition, flags, tmpl);
  if (name && _wcsicmp(name, g_file_calls.file.c_str()) == 0) {
    g_file_calls.opened.push_back({h, access});
    g_file_calls.flags.push_back(flags);
  }
  return h;
}
BOOL WINAPI RecordingWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  for (auto& o : g_file_calls.opened)
    if (o.first == h) g_file_calls.writes.push_back({h, size});
  return g_file_calls.write(h, data, size, written, overlapped);
}

// Records go to the end of the file whatever other processes wrote: every write reaches the
// file through a handle opened to append only (without FILE_WRITE_DATA, which would write at
// the handle's own position), and the header and each record are one write each, so no
// other process's record can fall inside them.
TEST_F(Tracing, TraceFileIsWrittenByWholeAppends) {
  for (bool continue_file : {false, true}) {
    SCOPED_TRACE(continue_file ? "continued" : "new file");
    ClearKitKeys();
    DeleteFileW(path.c_str());
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    ASSERT_EQ(SetTracingString(L"FileName", path), 0);
    if (continue_file) {
      ASSERT_EQ(SetTracingDword(L"NewFileAlways", 0), 0);
      OneLoad();  // the file the second load continues
    }
    const size_t before = ReadAll(path).size();
    LoadModule();
    g_file_calls = FileCalls();
    g_file_calls.file = path;
    g_file_calls.create = reinterpret_cast<decltype(g_file_calls.create)>(
        PatchImport(module.handle(), "KERNEL32.dll", "CreateFileW", reinterpret_cast<void*>(&RecordingCreateFileW)));
    g_file_calls.write = reinterpret_cast<decltype(g_file_calls.write)>(
        PatchImport(module.handle(), "KERNEL32.dll", "WriteFile", reinterpret_cast<void*>(&RecordingWriteFile)));
    ASSERT_TRUE(g_file_calls.create && g_file_calls.write);
    TraceOneScope();
    TraceOneScope();
    UnloadModule();

    ASSERT_FALSE(g_file_calls.writes.empty());
    // Every open takes the name itself, never what a link planted there points to.
    for (DWORD flags : g_file_calls.flags) EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT) << std::hex << flags;
    for (auto& w : g_file_calls.writes) {
      auto o = std::find_if(g_file_calls.opened.begin(), g_file_calls.opened.end(),
                            [&](const std::pair<HANDLE, DWORD>& x) { return x.first == w.first; });
      ASSERT_NE(o, g_file_calls.opened.end());
      EXPECT_TRUE(o->second & FILE_APPEND_DATA) << std::hex << o->second;
      EXPECT_FALSE(o->second & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) << std::hex << o->second;
    }
    // The writes cut the new part of the file exactly at its header's end and its records.
    trc3::Trace trace;
    ASSERT_TRUE(ReadTrace(path, &trace));
    std::vector<size_t> starts;
    if (!continue_file) starts.push_back(0);
    for (const trc3::Record& r : trace.records)
      if (r.offset >= before) starts.push_back(r.offset);
    std::vector<size_t> write_starts;
    size_t at = before;
    for (auto& w : g_file_calls.writes) {
      write_starts.push_back(at);
      at += w.second;
    }
    EXPECT_EQ(at, ReadAll(path).size());
    EXPECT_EQ(write_starts, starts);
  }
}

std::wstring ExeBaseName() {
  wchar_t exe[MAX_PATH];
  std::wstring p(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  p = p.substr(p.find_last_of(L"\\/") + 1);
  return p.substr(0, p.rfind(L'.'));
}

// Without "FileName" the file is named after the program and the module and lies beside the
// module (its path comes from the handle DllMain kept), or in "TracePath", which is created.
TEST_F(Tracing, TraceFileIsNamedAfterProgramAndModule) {
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  const std::wstring file = ExeBaseName() + L".qvkovirel_jni.dll.x64." + std::to_wstring(session) + L".trc3";
  const std::wstring made = path.substr(0, path.rfind(L'\\')) + L"\\made";
  const std::wstring deeper = made + L"\\here";
  struct Case {
    const char* name;
    std::wstring trace_path;  // "" for none
    std::wstring dir;
  };
  const Case cases[] = {
      {"beside the module", L"", BinDir()},
      {"in a trace directory made for it", deeper, deeper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKitKeys();
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    if (!c.trace_path.empty()) {
      ASSERT_EQ(SetTracingString(L"TracePath", c.trace_path), 0);
    }
    const std::wstring expected = Join(c.dir, file);
    DeleteFileW(expected.c_str());
    RemoveDirectoryW(deeper.c_str());
    RemoveDirectoryW(made.c_str());
    OneLoad();
    trc3::Trace trace;
    ASSERT_TRUE(ReadTrace(expected, &trace)) << Narrow(expected);
    EXPECT_EQ(Payloads(trace, trc3::kEnter), std::vector<std::string>{"QvfpddExit"});
    EXPECT_TRUE(DeleteFileW(expected.c_str()));
  }
  RemoveDirectoryW(deeper.c_str());
  RemoveDirectoryW(made.c_str());
}

// While the module is loaded its trace file is open for others to read and write but not to
// delete; unloading closes it.
TEST_F(Tracing, TraceFileIsSharedWhileLoadedAndClosedByUnload) {
  ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
  ASSERT_EQ(SetTracingString(L"FileName", path), 0);
  LoadModule();
  TraceOneScope();
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << ErrorText();
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  UnloadModule();
  EXPECT_TRUE(DeleteFileW(path.c_str())) << ErrorText();
}

// Runs this program as the second process: it loads the module, traces one scope, exits.
DWORD RunChild() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  SetEnvironmentVariableW(kChildVariable, L"1");
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  if (!started) return 1000;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1001;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// A second process of the same program opens the file the first one holds: with
// "NewFileAlways" 0 it appends a continuation record and its records; without the value it
// starts the file afresh with a new header. The first process's next record lands after the
// second's, at the end of the file as it now is.
TEST_F(Tracing, SecondProcessOpensTheFileTheFirstHolds) {
  struct Case {
    const char* name;
    bool continue_file;
  };
  for (const Case& c : {Case{"continued", true}, Case{"started afresh", false}}) {
    SCOPED_TRACE(c.name);
    ClearKitKeys();
    DeleteFileW(path.c_str());
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    ASSERT_EQ(SetTracingString(L"FileName", path), 0);
    if (c.continue_file) {
      ASSERT_EQ(SetTracingDword(L"NewFileAlways", 0), 0);
    }
    LoadModule();
    TraceOneScope();
    ASSERT_EQ(RunChild(), 0u);
    EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddReset, 0), kNotLoaded);
    UnloadModule();

    trc3::Trace trace;
    ASSERT_TRUE(ReadTrace(path, &trace));
    EXPECT_FALSE(trace.truncated || trace.damaged);
    std::vector<std::string> enters;
    std::vector<uint32_t> threads;
    for (const trc3::Record& r : trace.records)
      if (r.type == trc3::kEnter || r.type == trc3::kContinuation) {
        enters.push_back(r.type == trc3::kContinuation ? "(continued)" : r.payload);
        threads.push_back(r.thread);
      }
    const uint32_t first = GetCurrentThreadId();
    if (c.continue_file) {
      ASSERT_EQ(trace.headers.size(), 1u);
      EXPECT_EQ(enters, (std::vector<std::string>{"QvfpddExit", "(continued)", "QvfpddExit", "QvfpddReset"}));
      ASSERT_EQ(threads.size(), 4u);
      EXPECT_EQ(threads[0], first);
      EXPECT_NE(threads[1], first);
      EXPECT_EQ(threads[2], threads[1]);
      EXPECT_EQ(threads[3], first);
    } else {
      // The second process emptied the file: its header stands at the start, the first
      // process's first scope is gone, its later records follow the second's.
      ASSERT_EQ(trace.headers.size(), 1u);
      EXPECT_EQ(trace.headers[0].offset, 0u);
      EXPECT_EQ(enters, (std::vector<std::string>{"QvfpddExit", "QvfpddReset"}));
      ASSERT_EQ(threads.size(), 2u);
      EXPECT_NE(threads[0], first);
      EXPECT_EQ(threads[1], first);
    }
  }
}

// The switches are read from the registry again at the first scope more than 30 s after the
// last read, not before (the clock seam moves the tick count).
TEST_F(Tracing, ChangedSwitchTakesEffectAtTheFirstScopeAfter30Seconds) {
  ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
  ASSERT_EQ(SetTracingString(L"FileName", path), 0);
  g_tick = 1000000;
  LoadModule();
  TraceOneScope();
  ASSERT_EQ(SetTracingDword(L"DoTrace", 0), 0);
  g_tick += 10000;
  TraceOneScope();  // still traced: not read again yet
  g_tick += 20001;
  TraceOneScope();  // 30001 ms after the first read: tracing is off now
  g_tick += 1;
  TraceOneScope();
  UnloadModule();
  trc3::Trace trace;
  ASSERT_TRUE(ReadTrace(path, &trace));
  EXPECT_EQ(Payloads(trace, trc3::kEnter).size(), 2u);
  EXPECT_EQ(Payloads(trace, trc3::kLeave).size(), 2u);
}

}  // namespace

// The second process of the sharing test.
int ChildMain() {
  if (!SetDllDirectoryW(BinDir().c_str())) return 2;
  Library module(Join(BinDir(), L"qvkovirel_jni.dll"));
  if (!module) return 3;
  auto exit_native = QV_NATIVE(module, Qvfpdd_QvfpddExit);
  if (!exit_native) return 4;
  fakejni::Vm vm;
  fakejni::Env env(vm);
  if (env.Call(exit_native) != kNotLoaded) return 5;
  return vm.Problems().empty() ? 0 : 6;
}

}  // namespace wintest

int main(int argc, char** argv) {
  wchar_t flag[4];
  if (GetEnvironmentVariableW(wintest::kChildVariable, flag, 4) > 0) return wintest::ChildMain();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
