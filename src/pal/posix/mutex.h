// Named mutexes. Within one copy of this layer a name maps to one mutex object, counted by
// its handles, as on Windows. So that the name can be seen from outside (another copy of
// this layer in the process, another process, a test), each named mutex also holds an
// abstract unix socket "qv-mutex/<uid>/<name>" while it exists; OpenMutexW finds a mutex
// created elsewhere through it. Nothing in the module waits on these mutexes, so they
// cannot be waited on here.
#ifndef QV_PAL_POSIX_MUTEX_H
#define QV_PAL_POSIX_MUTEX_H

#include "handle.h"
#include "types.h"

#define MUTEX_ALL_ACCESS 0x001F0001L

// initial_owner must be FALSE (ownership is not implemented): TRUE fails with
// ERROR_NOT_SUPPORTED. An existing name returns a handle to the same mutex and sets
// ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no mutex of that name exists.
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);

#endif
