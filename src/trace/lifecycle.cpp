/*
 * Creates and tears down the globals tracing shares: the lock, the process mutex and the output
 * sink. LoadTraceObjects must run first, as the lock has to exist before it is entered or deleted.
 */
#include "trace/lifecycle.h"

#include "trace/output.h"
#include "trace/state.h"
#include "trace/wide_format.h"

namespace QVTraceNS {

void FormatProcessMutexName(WCHAR* name, size_t capacity) {
  FormatWide(name, capacity, nullptr, W("%u"), static_cast<unsigned>(GetCurrentProcessId()));
}

void LoadTraceObjects() {
  InitializeCriticalSection(&g_traceLock);
  // Room for the largest process id, 4294967295: ten digits and the terminator.
  WCHAR name[16];
  FormatProcessMutexName(name, 16);
  g_hProcessMutex = CreateMutexW(nullptr, FALSE, name);
  // The sink's teardown is UnloadTraceObjects' first step; there is no sink yet.
}

void SetTraceModuleHandle(HMODULE module) { g_hModule = module; }

void UnloadTraceObjects() {
#if defined(_WIN32)
  delete g_pOutput;
  g_pOutput = nullptr;
  g_outputClosed = true;
#else
  {
    CTraceLock lock;
    // Set under the lock, so that a thread which takes the lock afterwards finds the output marked
    // closed.
    g_outputClosed = true;
    delete g_pOutput;
    g_pOutput = nullptr;
  }
#endif
  if (g_hProcessMutex != nullptr) CloseHandle(g_hProcessMutex);
  g_hProcessMutex = nullptr;
#if defined(_WIN32)
  DeleteCriticalSection(&g_traceLock);
#endif
}

}  // namespace QVTraceNS
