/*
 * Derives the build's directories from the path of the running program, converts text between
 * UTF-16 and UTF-8, and keeps a loaded DLL in a Library object. The other paths are built on
 * ExeDir, so the programs do not depend on the current directory.
 */
#include "win_support.h"

#include <stdio.h>

#include <vector>

namespace wintest {

std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  // C:\b\bin\wine-tests\t.exe becomes C:\b\bin\wine-tests, with no trailing backslash.
  return p.substr(0, p.find_last_of(L"\\/"));
}

std::wstring BinDir() {
  wchar_t full[MAX_PATH];
  std::wstring up = ExeDir() + L"\\..";
  DWORD n = GetFullPathNameW(up.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, n);
}

std::wstring VariantDir(const std::wstring& name) { return BinDir() + L"\\variants\\" + name; }

std::wstring Join(const std::wstring& dir, const std::wstring& name) { return dir + L"\\" + name; }

std::string Narrow(const std::wstring& w) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = std::to_string(code) + ": " + (text ? Narrow(text) : std::string("?"));
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Library::Load(const std::wstring& path) {
  // A Library holds one module at a time: the old one is released first, and a failed load leaves
  // the handle null.
  Free();
  module_ = LoadLibraryW(path.c_str());
  error_ = module_ ? 0 : GetLastError();
  return module_ != nullptr;
}

void Library::Free() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

}  // namespace wintest
