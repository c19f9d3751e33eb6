// Internal: every handle the layer gives out points to a HandleObject that is listed in a
// table of live handles, so a stale or foreign handle is refused instead of dereferenced.
#ifndef QV_PAL_POSIX_HANDLE_OBJECT_H
#define QV_PAL_POSIX_HANDLE_OBJECT_H

#include "types.h"

namespace pal_internal {

enum class HandleKind { kFile, kFind, kMutex };

class HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleKind kind() const { return kind_; }

 private:
  HandleKind kind_;
};

// Lists the object and returns its handle.
HANDLE Register(HandleObject* object);
// The live object of that kind behind handle, or null (last error ERROR_INVALID_HANDLE).
// The object stays valid until Unregister: callers must not race a close of the same handle,
// as on Windows.
HandleObject* Lookup(HANDLE handle, HandleKind kind);
// Takes the object off the table; true if it was listed with that kind.
bool Unregister(HANDLE handle, HandleKind kind);

}  // namespace pal_internal

#endif
