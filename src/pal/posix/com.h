// COM has no meaning on Linux: initialisation is a per-thread count, so calls pair up as they
// do on Windows (S_OK for a thread's first, S_FALSE after), and a test program that exports
// `void qv_test_com_call(int initialise)` sees each call.
#ifndef QV_PAL_POSIX_COM_H
#define QV_PAL_POSIX_COM_H

#include "types.h"

#define COINIT_MULTITHREADED 0x0

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize(void);

#endif
