// Clocks. GetTickCount counts milliseconds since boot, sleep included (as CLOCK_BOOTTIME
// does), in steps of the kernel's timer tick as Windows counts in steps of its own; in 32
// bits, so it wraps after 49.7 days as on Windows. Tests move time through the trace code's clock seam,
// not here.
#ifndef QV_PAL_POSIX_TIME_H
#define QV_PAL_POSIX_TIME_H

#include "types.h"

typedef struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

void GetLocalTime(LPSYSTEMTIME time);
DWORD GetTickCount(void);

#endif
