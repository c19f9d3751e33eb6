// Critical sections over a recursive mutex: the same thread may enter again, as on Windows.
#ifndef QV_PAL_POSIX_SYNC_H
#define QV_PAL_POSIX_SYNC_H

#include <pthread.h>

#include "types.h"

typedef struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

#endif
