#include "pal/pal.h"

#include <atomic>

#include "pal/seam.h"

namespace {
thread_local int t_com_count = 0;
std::atomic<long> g_init_calls{0};
std::atomic<long> g_uninit_calls{0};

// A test program may export `void qv_test_com_call(int initialise)` to see the module's COM
// calls (the module's own counters are not visible outside it).
void TellHost(int initialise) {
  using Hook = void (*)(int);
  static Hook hook = reinterpret_cast<Hook>(pal::TestHook("qv_test_com_call"));
  if (hook) hook(initialise);
}
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
  g_init_calls.fetch_add(1, std::memory_order_relaxed);
  TellHost(1);
  return t_com_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
  g_uninit_calls.fetch_add(1, std::memory_order_relaxed);
  TellHost(0);
  if (t_com_count > 0) --t_com_count;
}

int PalComThreadCount(void) { return t_com_count; }
long PalComInitCalls(void) { return g_init_calls.load(); }
long PalComUninitCalls(void) { return g_uninit_calls.load(); }
