/*
 * Each clock looks up its test hook on its first call and keeps the answer, null included, so
 * later calls go straight to the hook or the system.
 */
#include "trace/clock.h"

#include "pal/seam.h"

namespace QVTraceNS {

DWORD TraceTickCount() {
  using Hook = int (*)(DWORD*);
  static const Hook hook = reinterpret_cast<Hook>(pal::TestHook("qv_test_tick_count"));
  DWORD now;
  if (hook != nullptr && hook(&now)) return now;
  return GetTickCount();
}

void TraceLocalTime(SYSTEMTIME* now) {
  using Hook = int (*)(SYSTEMTIME*);
  static const Hook hook = reinterpret_cast<Hook>(pal::TestHook("qv_test_local_time"));
  if (hook != nullptr && hook(now)) return;
  GetLocalTime(now);
}

}  // namespace QVTraceNS
