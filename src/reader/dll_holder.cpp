#include "reader/dll_holder.h"

#include <stdlib.h>

dll_t::~dll_t() {
  if (module_ != nullptr) FreeLibrary(module_);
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

void DestroyHolder() { g_slot.holder.~dll_t(); }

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
