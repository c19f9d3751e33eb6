/*
 * Declares the calls that give the current process and thread ids.
 */
#ifndef QV_PAL_POSIX_PROCESS_H
#define QV_PAL_POSIX_PROCESS_H

#include "types.h"

DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);

#endif
