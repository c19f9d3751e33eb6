// The reader library holder: the one object that owns the loaded reader library. The library
// counts as loaded exactly while its handle is not null.
#ifndef QV_READER_DLL_HOLDER_H
#define QV_READER_DLL_HOLDER_H

#include "pal/pal.h"

// Owns one loaded module; releases it when destroyed. Never copied. A given name, kept in
// its own form (as are LoadQVFPDD and UnloadQVFPDD, which the trace file names as scopes).
class dll_t {
 public:
  constexpr dll_t() noexcept : module_(nullptr) {}
  virtual ~dll_t();
  dll_t(const dll_t&) = delete;
  dll_t& operator=(const dll_t&) = delete;

  HMODULE module_;
};

namespace qv {
namespace reader {

// The process's one holder, statically initialised with a null handle.
dll_t& Holder();

// True while the reader library is loaded. Read under LifecycleLock() only: the natives ask
// the call gate (call_gate.h), which also keeps the library loaded while they run.
inline bool Loaded() { return Holder().module_ != nullptr; }

// Registers the holder's teardown with the module's unload. The module's load calls it before
// it sets up the tracing objects, so at unload the holder goes last: a library still loaded
// then is released without qvfpdd_exit and without any trace (and left alone when a call is
// still in flight on another thread).
void RegisterHolderTeardown();

}  // namespace reader
}  // namespace qv

#endif
