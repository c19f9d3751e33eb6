/*
 * Maps the Win32 module calls to the dynamic linker: a module handle is the dlopen handle in
 * another type. LoadLibraryW accepts only the names LinuxName knows, and GetProcAddress and
 * FreeLibrary pass the handle on to dlsym and dlclose. The two file name calls share ModulePath
 * and CopyOut and differ only in the width of the text they return.
 */
#include "pal/pal.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// UTF-16 to UTF-8 for names, by the layer's own conversion (malformed units become U+FFFD).
std::string Narrow(LPCWSTR s) {
  // The length includes the terminator: "qvmx" gives 5 and is cut back to 4 below. A result of 1
  // is an empty string and 0 a failed conversion; both return empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool EqualsIgnoreCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The kit's libraries by their Windows names; nothing else is known here.
const char* LinuxName(const std::string& name) {
  if (EqualsIgnoreCase(name, "qvfpdd.dll") || EqualsIgnoreCase(name, "qvfpdd")) return "libqvfpdd.so";
  if (EqualsIgnoreCase(name, "qvmx.dll") || EqualsIgnoreCase(name, "qvmx")) return "libqvmx.so";
  return nullptr;
}

// Path of the executable (module null) or of a loaded shared object.
std::string ModulePath(HMODULE module) {
  if (module == nullptr) {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
  }
  struct link_map* map = nullptr;
  // An empty result stands for failure; the callers turn it into ERROR_MOD_NOT_FOUND.
  if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return std::string();
  if (map->l_name[0] == '\0') return ModulePath(nullptr);  // the main program
  return std::string(map->l_name);
}

// Copies text into a buffer of size units with Windows' truncation rule.
template <typename Ch>
DWORD CopyOut(const std::basic_string<Ch>& text, Ch* out, DWORD size) {
  if (size == 0 || out == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less, to leave room for the terminator. "abcd" with size 5 fits and returns 4; with
  // size 4 it becomes "abc" and returns 4 with ERROR_INSUFFICIENT_BUFFER. A result equal to size
  // therefore means the text was cut.
  if (text.size() < size) {
    memcpy(out, text.data(), text.size() * sizeof(Ch));
    out[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
  }
  memcpy(out, text.data(), (size - 1) * sizeof(Ch));
  out[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

std::u16string Widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 1) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char* file = nullptr;
  // Narrow allocates, and an exception must not leave a Win32-style call.
  try {
    file = LinuxName(Narrow(name));
  } catch (const std::bad_alloc&) {  // Win32 calls report failure, they never throw
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (file == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookup for others.
  void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(reinterpret_cast<void*>(module), name);
  if (p == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  try {
    std::string path = ModulePath(module);
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return CopyOut(path, name, size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size) {
  try {
    std::string path = ModulePath(module);
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // Widened before copying, so size and the result count UTF-16 units, not UTF-8 bytes.
    return CopyOut(Widen(path), name, size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// The returned handle carries no reference of its own, so passing it to FreeLibrary would drop one
// that belongs to someone else.
HMODULE PalModuleFromAddress(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  // RTLD_NOLOAD only finds a module that is already loaded, but success still adds a reference,
  // which the dlclose below gives back.
  void* h = dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);
  if (h == nullptr) return nullptr;
  dlclose(h);  // the module stays loaded while the address is in it; hold no extra reference
  return reinterpret_cast<HMODULE>(h);
}
