#include "reader/dll_holder.h"

#include <stdlib.h>

#include "reader/call_gate.h"

dll_t::~dll_t() {
  if (module_ != nullptr) (void)FreeLibrary(module_);  // dropped whatever it answers (UnloadQVFPDD)
  module_ = nullptr;
}

namespace qv {
namespace reader {

namespace {

// The holder sits in a union so that no destructor of its own is registered behind the
// module's back: its teardown is the one RegisterHolderTeardown puts in the unload order.
union HolderSlot {
  dll_t holder;
  constexpr HolderSlot() : holder() {}
  ~HolderSlot() {}
};

HolderSlot g_slot;
bool g_registered = false;

// At the end of a process other threads may still be inside a reader call (or an Init): the
// library is then left mapped for the process to end with, rather than pulled from under them.
void DestroyHolder() {
  const bool idle = CloseGateAtUnload();
  std::unique_lock<std::mutex> lifecycle(LifecycleLock(), std::try_to_lock);
  if (!idle || !lifecycle.owns_lock()) return;
  g_slot.holder.~dll_t();
}

}  // namespace

dll_t& Holder() { return g_slot.holder; }

void RegisterHolderTeardown() {
  if (g_registered) return;
  g_registered = true;
  // atexit from a shared object or DLL runs when that module is unloaded.
  atexit(DestroyHolder);
}

}  // namespace reader
}  // namespace qv
