// The module's load and unload. One static object sets everything up before the first
// native can run and tears it down after the last, in this order:
//
//   load                                      unload (reverse order of registration)
//   1. the reader library holder's teardown   3'. the current sink (closes the trace file),
//      is registered (so it runs last)            the process-id mutex, the trace lock
//   2. the trace lock, the process-id mutex   1'. the reader library holder: a library still
//   3. this object's destructor is registered     loaded is freed, without qvfpdd_exit and
//      (the sink's teardown)                      without any trace
//   4. DllMain keeps the module handle
//
// On Windows the C run-time runs static initialisers before DllMain(DLL_PROCESS_ATTACH) and
// the registered teardowns after DllMain(DLL_PROCESS_DETACH). On Linux the shared object's
// initialisers and finalisers play that part (dlopen and dlclose, or the end of the
// process, when other threads may still be tracing: see trace/state.h). Nothing is read
// from the registry and no file is opened at load.
#include "pal/pal.h"
#include "reader/dll_holder.h"
#include "trace/state.h"

namespace {

class ModuleLifetime {
 public:
  ModuleLifetime() {
    qv::reader::RegisterHolderTeardown();
    QVTraceNS::TraceState().Load();
#if !defined(_WIN32)
    // DllMain's step: the shared object's own handle, found from an address inside it.
    QVTraceNS::TraceState().SetModuleHandle(PalModuleFromAddress(reinterpret_cast<const void*>(&Anchor)));
#endif
  }
  ~ModuleLifetime() { QVTraceNS::TraceState().Unload(); }

 private:
  static void Anchor() {}
};

ModuleLifetime g_module_lifetime;

}  // namespace

#if defined(_WIN32)
// Keeps the module handle; does nothing else, for any reason, and never fails the load.
// Thread notifications stay on.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) QVTraceNS::TraceState().SetModuleHandle(module);
  return TRUE;
}
#endif
