// COM has no meaning on Linux: initialisation is a per-thread count, so calls pair up as they
// do on Windows and tests can see them.
#ifndef QV_PAL_POSIX_COM_H
#define QV_PAL_POSIX_COM_H

#include "types.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize(void);

// Test view: this thread's initialisation count, and the process's total of calls.
int PalComThreadCount(void);
long PalComInitCalls(void);
long PalComUninitCalls(void);

#endif
