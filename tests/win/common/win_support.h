// What the Windows test programs share: where the build's DLLs are, loading them by path,
// and typed look-ups of the module's natives.
#ifndef QV_TESTS_WIN_SUPPORT_H
#define QV_TESTS_WIN_SUPPORT_H

#include <windows.h>

#include <string>

namespace wintest {

// The directory of this program (bin\wine-tests) and of the build's DLLs (bin).
std::wstring ExeDir();
std::wstring BinDir();
// bin\variants\<name>, where the reader stand-ins that lack entry points are.
std::wstring VariantDir(const std::wstring& name);
std::wstring Join(const std::wstring& dir, const std::wstring& name);

std::string Narrow(const std::wstring& w);
std::wstring Widen(const std::string& s);

// "<code>: <system text>" for GetLastError() or the given code.
std::string ErrorText(DWORD code = GetLastError());

// A DLL loaded by full path and freed when the object goes.
class Library {
 public:
  Library() = default;
  explicit Library(const std::wstring& path) { Load(path); }
  ~Library() { Free(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Load(const std::wstring& path);
  void Free();
  HMODULE handle() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  // The error of the last failed Load.
  DWORD error() const { return error_; }

  FARPROC Address(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(Address(name)));
  }

 private:
  HMODULE module_ = nullptr;
  DWORD error_ = 0;
};

// A named native of the module with its exact type from the javac -h headers:
// QV_NATIVE(lib, Qvmx_QvmxCompare) is Java_com_quenvora_kovirel_jni_Qvmx_QvmxCompare.
#define QV_NATIVE(lib, name) \
  (lib).Get<decltype(&Java_com_quenvora_kovirel_jni_##name)>("Java_com_quenvora_kovirel_jni_" #name)

}  // namespace wintest

#endif
