// Internal: every handle the layer gives out points to a HandleObject on a list of live
// handles, so a stale or foreign handle is refused instead of dereferenced. The list needs no
// memory of its own (its links are in the objects), so nothing is left behind when the
// module is unloaded and nothing is torn down while other threads may still use it.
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
  friend HANDLE Register(HandleObject*);
  friend bool Unregister(HANDLE, HandleKind);
  friend HandleObject* NextLive(HandleObject*);
  friend HandleObject* FindLocked(HANDLE, HandleKind);
  HandleKind kind_;
  HandleObject* prev_ = nullptr;
  HandleObject* next_ = nullptr;
};

// Lists the object and returns its handle.
HANDLE Register(HandleObject* object);
// The live object of that kind behind handle, or null (last error ERROR_INVALID_HANDLE).
// The object stays valid until Unregister: callers must not race a close of the same handle,
// as on Windows.
HandleObject* Lookup(HANDLE handle, HandleKind kind);
// Takes the object off the list; true if it was listed with that kind.
bool Unregister(HANDLE handle, HandleKind kind);

// The list in order, with its lock held (for share-mode checks).
void LockHandles();
void UnlockHandles();
HandleObject* FirstLive();
HandleObject* NextLive(HandleObject* object);
// With the lock held: the live object behind handle if it has that kind.
HandleObject* FindLocked(HANDLE handle, HandleKind kind);

}  // namespace pal_internal

#endif
