#include "pal/pal.h"

#include <stdint.h>
#include <time.h>

#include <atomic>

namespace {

void Fill(const struct tm& tm, long nanoseconds, LPSYSTEMTIME out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  // A leap second (60) is shown as 59, as Windows never reports second 60.
  out->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME time) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  Fill(tm, ts.tv_nsec, time);
}

namespace {

int64_t Nanoseconds(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Milliseconds the system has spent asleep (CLOCK_BOOTTIME counts them, the monotonic clocks
// do not), and the coarse time at which that was last read. Sleep only ever adds to it, so a
// smaller reading (the two clocks are not read at the same instant) is ignored and the tick
// count never goes back.
std::atomic<int64_t> g_asleep_ms{0};
std::atomic<int64_t> g_asleep_read_at{INT64_MIN / 2};

}  // namespace

// The tick count is read at every trace scope, so it must be cheap: the precise boot-time
// clock costs about 30 ns here (a TSC read, slow under virtualisation), the coarse monotonic
// clock a few. The coarse clock advances with the kernel's timer tick (1 to 10 ms), as fine
// as Windows' own GetTickCount (10 to 16 ms). Time asleep is added from the boot-time clock,
// read again after each second of coarse time: like Windows' count, this one includes sleep,
// at most a second late after a resume.
DWORD GetTickCount(void) {
  const int64_t coarse_ms = Nanoseconds(CLOCK_MONOTONIC_COARSE) / 1000000;
  if (coarse_ms - g_asleep_read_at.load(std::memory_order_relaxed) >= 1000) {
    const int64_t boot = Nanoseconds(CLOCK_BOOTTIME);
    const int64_t awake = Nanoseconds(CLOCK_MONOTONIC);
    const int64_t asleep_ms = boot > awake ? (boot - awake) / 1000000 : 0;
    int64_t known = g_asleep_ms.load(std::memory_order_relaxed);
    while (asleep_ms > known && !g_asleep_ms.compare_exchange_weak(known, asleep_ms, std::memory_order_relaxed)) {
    }
    g_asleep_read_at.store(coarse_ms, std::memory_order_relaxed);
  }
  return static_cast<DWORD>(coarse_ms + g_asleep_ms.load(std::memory_order_relaxed));
}
