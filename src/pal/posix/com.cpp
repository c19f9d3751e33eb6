#include "pal/pal.h"

#include <atomic>

namespace {
thread_local int t_com_count = 0;
std::atomic<long> g_init_calls{0};
std::atomic<long> g_uninit_calls{0};
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
  g_init_calls.fetch_add(1, std::memory_order_relaxed);
  return t_com_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
  g_uninit_calls.fetch_add(1, std::memory_order_relaxed);
  if (t_com_count > 0) --t_com_count;
}

int PalComThreadCount(void) { return t_com_count; }
long PalComInitCalls(void) { return g_init_calls.load(); }
long PalComUninitCalls(void) { return g_uninit_calls.load(); }
