/*
 * Opens the tracing key and reads single values from it, accepting only the expected type and
 * size. The readers treat a null key as one without values, so the result of OpenTracingKey can be
 * passed on unchecked.
 */
#include "trace/registry_values.h"

#include <string.h>

namespace QVTraceNS {

namespace {

const WCHAR kTracingKeyPath[] = W("SOFTWARE\\Quenvora\\Tracing");

}  // namespace

HKEY OpenTracingKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTracingKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) return key;
  key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTracingKeyPath, 0, KEY_READ | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) return key;
  return nullptr;
}

void CloseKey(HKEY key) {
  if (key != nullptr) RegCloseKey(key);
}

bool ReadDword(HKEY key, const WCHAR* name, DWORD* value) {
  if (key == nullptr) return false;
  DWORD data = 0;
  DWORD type = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof data) return false;
  *value = data;
  return true;
}

bool ReadString(HKEY key, const WCHAR* name, WCHAR* out) {
  if (key == nullptr) return false;
  // Reading into a local buffer leaves out untouched when the value is refused.
  WCHAR buf[MAX_PATH] = {};
  DWORD type = 0;
  DWORD size = sizeof buf;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // This must precede the NUL check, whose index would wrap around for a size of zero.
  if (size == 0) {
    out[0] = 0;
    return true;
  }
  // The size is in bytes: "ab" with its NUL takes 6, so the unit checked is buf[2].
  if (size % sizeof(WCHAR) != 0 || buf[size / sizeof(WCHAR) - 1] != 0) return false;
  memcpy(out, buf, size);
  return true;
}

}  // namespace QVTraceNS
