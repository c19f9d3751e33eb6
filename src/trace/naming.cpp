/*
 * Forms the trace file's full path from registry strings and from the paths of the running
 * executable and this module, creating the configured directory on the way. A FileName value
 * settles the name at once; otherwise both paths are split and their pieces joined by one format
 * call. A joined name that would be cut is refused rather than shortened.
 */
#include "trace/naming.h"

#include <string.h>

#include "pal/seam.h"
#include "trace/path.h"
#include "trace/registry_values.h"
#include "trace/state.h"
#include "trace/wide_format.h"

namespace QVTraceNS {

bool DirectoryExists(const WCHAR* path) {
  size_t n = WideLength(path);
  // The pattern adds up to three units to the path: a separator, '*' and the NUL. With MAX_PATH at
  // 260 the longest path accepted is therefore 259 units.
  if (n == 0 || n + 3 > MAX_PATH + 2) return false;
  WCHAR pattern[MAX_PATH + 2];
  memcpy(pattern, path, n * sizeof(WCHAR));
  if (!IsPathSeparator(pattern[n - 1])) pattern[n++] = kPathSeparator;
  pattern[n++] = W('*');
  pattern[n] = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

void AppendBackslash(WCHAR* path, size_t capacity) {
  if (path == nullptr || capacity == 0 || path[0] == 0) return;
  size_t n = WideLength(path);
  if (IsPathSeparator(path[n - 1])) return;
  // A path of 259 units in a buffer of 260 has no room and stays without its separator;
  // BuildTraceFileName then fails, because that directory alone fills the name.
  if (n + 1 < capacity) {
    path[n] = kPathSeparator;
    path[n + 1] = 0;
  }
  path[capacity - 1] = 0;
}

HRESULT CreateDirectoryPath(const WCHAR* path) {
  size_t n = WideLength(path);
  if (n == 0) return E_INVALIDARG;
  WCHAR* copy = static_cast<WCHAR*>(pal::Alloc((n + 10) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The prefixes are cut in place by writing NULs, so the work is done on a copy and the caller's
  // path stays as it was.
  memcpy(copy, path, (n + 1) * sizeof(WCHAR));
  HRESULT result = 0;
  // Each prefix that ends with a component, left to right: for C:\a\b these are C:, C:\a and
  // C:\a\b; for /var/log/qv they are /var, /var/log and /var/log/qv.
  for (size_t i = 0; i < n && result == 0;) {
    while (i < n && IsPathSeparator(copy[i])) ++i;
    // Trailing separators end the walk here, so no empty last component is tried.
    if (i == n) break;
    while (i < n && !IsPathSeparator(copy[i])) ++i;
    // For the last component this is the string's own NUL, so saving and restoring it is harmless.
    WCHAR saved = copy[i];
    copy[i] = 0;
    if (!DirectoryExists(copy) && !CreateDirectoryW(copy, nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) result = HRESULT_FROM_WIN32(error);
    }
    copy[i] = saved;
  }
  pal::Free(copy);
  return result;
}

bool BuildTraceFileName(HKEY key, WCHAR* name) {
  if (ReadString(key, W("FileName"), name)) return true;
  name[0] = 0;

  WCHAR exe_path[MAX_PATH] = {};
  WCHAR module_path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, exe_path, MAX_PATH) == 0) return false;
  if (GetModuleFileNameW(TraceState().ModuleHandle(), module_path, MAX_PATH) == 0) return false;
  exe_path[MAX_PATH - 1] = module_path[MAX_PATH - 1] = 0;
  WCHAR drive[kPathPart], dir[kPathPart], exe_name[kPathPart], ext[kPathPart];
  if (!SplitPath(exe_path, drive, dir, exe_name, ext)) return false;
  WCHAR module_name[kPathPart], module_ext[kPathPart];
  // This second split overwrites drive and dir on purpose of order: from here on they describe the
  // module's directory, not the executable's.
  if (!SplitPath(module_path, drive, dir, module_name, module_ext)) return false;

  WCHAR directory[MAX_PATH] = {};
  WCHAR trace_path[MAX_PATH];
  if (ReadString(key, W("TracePath"), trace_path)) {
    CopyWide(directory, MAX_PATH, trace_path);
    if (directory[0] != 0) {
      CreateDirectoryPath(directory);
      AppendBackslash(directory, MAX_PATH);
    }
  } else {
    bool cut = false;
    FormatWide(directory, MAX_PATH, &cut, W("%s%s"), drive, dir);
    if (cut) return false;
  }

  bool cut = false;
  // ".x64" on both forms: the name's shape is the format's, not a statement of the platform.
  FormatWide(name, MAX_PATH, &cut, W("%s%s.%s%s%s.%d.trc3"), directory, exe_name, module_name, module_ext, W(".x64"),
             static_cast<int>(TraceState().SessionId()));
  return !cut;
}

}  // namespace QVTraceNS
