// Registry and trace files for the Windows suites that trace: values set with reg.exe (what
// `wine reg add` runs), the kit's keys cleared in both registry views, each test's own trace
// file, and reading it back with the trace reader.
#ifndef QV_TESTS_WIN_TRACING_SUPPORT_H
#define QV_TESTS_WIN_TRACING_SUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

#include "trc3_reader.h"

namespace wintest {

// Runs `reg.exe <args>` and returns its exit code (0: done).
int Reg(const std::wstring& args);

// reg add "HKLM\Software\Quenvora\Tracing" /v name /t REG_DWORD /d value /f [/reg:32]
int SetTracingDword(const wchar_t* name, DWORD value, bool view32 = false);
int SetTracingString(const wchar_t* name, const std::wstring& value, bool view32 = false);

// Removes HKLM\Software\Quenvora and HKLM\Software\Policies\Quenvora from both views.
void ClearKitKeys();

// A trace file path of the test's own under %TEMP%\qvkovirel-tests (its directory made),
// with no file there yet.
std::wstring FreshTracePath(const std::string& name);

bool FileExists(const std::wstring& path);
std::vector<unsigned char> ReadAll(const std::wstring& path);

// The trace file read with the built-in key; false when it cannot be read.
bool ReadTrace(const std::wstring& path, trc3::Trace* trace);
// The payloads of the records of one type, in file order.
std::vector<std::string> Payloads(const trc3::Trace& trace, char type);

// The registry and the test's trace file cleared before and after each test.
class TracingScope {
 public:
  TracingScope();
  ~TracingScope();
  TracingScope(const TracingScope&) = delete;
  TracingScope& operator=(const TracingScope&) = delete;
};

}  // namespace wintest

#endif
