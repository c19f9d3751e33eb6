// The clocks tracing reads, with a seam for tests: a host program that exports
//   int qv_test_tick_count(DWORD* now)
//   int qv_test_local_time(SYSTEMTIME* now)
// (C names, found at run time through pal::TestHook) supplies the value whenever its hook
// returns nonzero; otherwise the system clock is read. Tests move time across 30 s,
// midnight or the 32-bit wrap of the tick count this way, without sleeping.
#ifndef QV_TRACE_CLOCK_H
#define QV_TRACE_CLOCK_H

#include "pal/pal.h"

namespace QVTraceNS {

DWORD TraceTickCount();
void TraceLocalTime(SYSTEMTIME* now);

}  // namespace QVTraceNS

#endif
