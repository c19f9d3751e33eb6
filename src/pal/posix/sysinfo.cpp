/*
 * Answers three Win32 system queries from uname, gethostname and /proc. Each checks its arguments
 * first, reports a failure as FALSE with the reason in SetLastError, and sets ERROR_SUCCESS when
 * it succeeds. They do not depend on one another and can be called in any order.
 */
#include "pal/pal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clears all but the caller's size field, so the version reads 0.0.0 with empty text if uname
  // fails.
  memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwPlatformId = VER_PLATFORM_LINUX;
  struct utsname uts;
  if (uname(&uts) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // Parsing stops at the first mismatch: "5.15.0-91-generic" gives 5, 15, 0, while "6.1-rc3"
    // leaves build at 0.
    sscanf(uts.release, "%u.%u.%u", &major, &minor, &build);
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%.63s %.63s", uts.sysname, uts.release);
  }
  if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<LPOSVERSIONINFOEXA>(info)->wProductType = VER_NT_WORKSTATION;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetComputerNameA(LPSTR name, LPDWORD size) {
  if (size == nullptr || (name == nullptr && *size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256];
  if (gethostname(host, sizeof host) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  host[sizeof host - 1] = '\0';
  size_t len = strcspn(host, ".");
  // The NUL needs room too: for "build7.lan" len is 6, so *size 6 fails and returns 7. A null name
  // with *size 0 also ends here, before the copy.
  if (len + 1 > *size) {
    *size = static_cast<DWORD>(len + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(name, host, len);
  name[len] = '\0';
  *size = static_cast<DWORD>(len);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ProcessIdToSessionId(DWORD process_id, DWORD* session_id) {
  if (session_id == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/%u", process_id);
  struct stat st;
  if (stat(path, &st) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  snprintf(path, sizeof path, "/proc/%u/sessionid", process_id);
  DWORD id = 0;
  if (FILE* f = fopen(path, "re")) {
    unsigned long long value = 0;
    if (fscanf(f, "%llu", &value) == 1 && value < 0xFFFFFFFFull) id = static_cast<DWORD>(value);
    fclose(f);
  }
  *session_id = id;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
