/*
 * Writes the registry values a tracing test needs through a reg.exe child process, and reads the
 * resulting trace file back as parsed records. TracingScope clears the kit's keys when it is made
 * and when it goes, so values set while it lives do not reach the next test. FreshTracePath has to
 * come before the traced code runs, because it deletes any file at the path it returns.
 */
#include "tracing_support.h"

#include <stdio.h>

#include "win_support.h"

namespace wintest {

int Reg(const std::wstring& args) {
  // CreateProcessW may write to its command line, so it gets a modifiable string.
  std::wstring command = L"reg.exe " + args;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

namespace {
const wchar_t kTracingKey[] = L"\"HKLM\\Software\\Quenvora\\Tracing\"";
}

int SetTracingDword(const wchar_t* name, DWORD value, bool view32) {
  return Reg(std::wstring(L"add ") + kTracingKey + L" /v " + name + L" /t REG_DWORD /d " + std::to_wstring(value) +
             L" /f" + (view32 ? L" /reg:32" : L""));
}

int SetTracingString(const wchar_t* name, const std::wstring& value, bool view32) {
  return Reg(std::wstring(L"add ") + kTracingKey + L" /v " + name + L" /t REG_SZ /d \"" + value + L"\" /f" +
             (view32 ? L" /reg:32" : L""));
}

void ClearKitKeys() {
  // The 64-bit and 32-bit views hold separate keys, so each is opened by its own flag.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    for (const wchar_t* parent : {L"Software", L"Software\\Policies"}) {
      HKEY key;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        RegDeleteTreeW(key, L"Quenvora");
        RegCloseKey(key);
      }
    }
  }
}

std::wstring FreshTracePath(const std::string& name) {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its result with a backslash, so no separator is added.
  std::wstring dir = std::wstring(temp, n) + L"qvkovirel-tests";
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring path = dir + L"\\" + Widen(name) + L".trc3";
  DeleteFileW(path.c_str());
  return path;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<unsigned char> ReadAll(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  // Sharing read, write and delete lets the file be read while its writer still has it open.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  unsigned char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buf, buf + got);
  CloseHandle(f);
  return bytes;
}

bool ReadTrace(const std::wstring& path, trc3::Trace* trace) {
  // ReadAll returns no bytes both for a missing file and for an empty one, so absence is tested
  // first; *trace is then left untouched.
  if (!FileExists(path)) return false;
  std::vector<unsigned char> bytes = ReadAll(path);
  *trace = trc3::Parse(bytes.data(), bytes.size(), QVTraceNS::DefaultTraceKey());
  return true;
}

std::vector<std::string> Payloads(const trc3::Trace& trace, char type) {
  std::vector<std::string> out;
  for (const trc3::Record& r : trace.records)
    if (r.type == type) out.push_back(r.payload);
  return out;
}

TracingScope::TracingScope() { ClearKitKeys(); }
TracingScope::~TracingScope() { ClearKitKeys(); }

}  // namespace wintest
