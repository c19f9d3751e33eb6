#include "pal/pal.h"

#include "pal/seam.h"

namespace {
thread_local int t_com_count = 0;

// A test program may export `void qv_test_com_call(int initialise)` to see the module's COM
// calls.
void TellHost(int initialise) {
  using Hook = void (*)(int);
  static Hook hook = reinterpret_cast<Hook>(pal::TestHook("qv_test_com_call"));
  if (hook) hook(initialise);
}
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
  TellHost(1);
  return t_com_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
  TellHost(0);
  if (t_com_count > 0) --t_com_count;
}
