// System information. Linux is reported as its own platform (VER_PLATFORM_LINUX, not the NT
// platform 2), with the kernel's major and minor version from uname and "<sysname>
// <release>" as the service-pack text, so the trace header names the real system instead
// of passing it off as a Windows version.
#ifndef QV_PAL_POSIX_SYSINFO_H
#define QV_PAL_POSIX_SYSINFO_H

#include "types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_PLATFORM_LINUX 0x4C
#define VER_NT_WORKSTATION 1
#define VER_NT_DOMAIN_CONTROLLER 2
#define VER_NT_SERVER 3
#define MAX_COMPUTERNAME_LENGTH 15
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

typedef struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes, as on Windows");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes, as on Windows");

// The root block of a version resource. Linux modules carry none (Version.dll is absent),
// but the code that reads it compiles on both forms.
typedef struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// The size field must be 148 or 156, otherwise FALSE with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
// The host name up to its first dot. *size: in, the buffer's size with room for the NUL;
// out, the length without the NUL, or, with ERROR_BUFFER_OVERFLOW, the size needed.
BOOL GetComputerNameA(LPSTR name, LPDWORD size);
// The process's audit login session (/proc/<pid>/sessionid): all processes of one login
// share it, as the processes of one Windows logon session do. A process outside any login
// session (4294967295, or a kernel without the file) is in session 0. FALSE with
// ERROR_INVALID_PARAMETER when there is no such process.
BOOL ProcessIdToSessionId(DWORD process_id, DWORD* session_id);

#endif
