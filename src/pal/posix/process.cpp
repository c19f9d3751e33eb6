#include "pal/pal.h"

#include <sys/syscall.h>
#include <unistd.h>

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId(void) {
  // The kernel thread id, as Windows gives a system-wide thread id; cached per thread.
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}
