// Kernel-object handles (files, searches, named mutexes) and their common close.
#ifndef QV_PAL_POSIX_HANDLE_H
#define QV_PAL_POSIX_HANDLE_H

#include "types.h"

typedef struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define SYNCHRONIZE 0x00100000L

// Closes a file or mutex handle. A null, invalid, already closed or search handle gives
// FALSE with ERROR_INVALID_HANDLE (searches close with FindClose).
BOOL CloseHandle(HANDLE handle);

#endif
