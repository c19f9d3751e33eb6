/*
 * Keeps the live handles on a doubly linked list under one mutex. Register adds an object, Lookup
 * finds it by address and kind, and Unregister unlinks it so that the closing call can delete it.
 * A handle is thus valid exactly while its object is listed.
 */
#include "pal/posix/handle_object.h"

#include <mutex>

#include "pal/pal.h"

namespace pal_internal {

namespace {

// Constant-initialised and trivially destructible: usable at any time, torn down never.
std::mutex g_mu;
HandleObject* g_head = nullptr;

}  // namespace

// The mutex is not recursive: a thread holding it must not call Register, Lookup or Unregister.
void LockHandles() { g_mu.lock(); }
void UnlockHandles() { g_mu.unlock(); }
HandleObject* FirstLive() { return g_head; }
HandleObject* NextLive(HandleObject* object) { return object->next_; }

HANDLE Register(HandleObject* object) {
  std::lock_guard<std::mutex> lock(g_mu);
  object->prev_ = nullptr;
  object->next_ = g_head;
  if (g_head) g_head->prev_ = object;
  g_head = object;
  return static_cast<HANDLE>(object);
}

// Compares addresses before reading the kind, so a stale handle is never followed.
HandleObject* FindLocked(HANDLE handle, HandleKind kind) {
  for (HandleObject* o = g_head; o != nullptr; o = o->next_)
    if (static_cast<HANDLE>(o) == handle) return o->kind() == kind ? o : nullptr;
  return nullptr;
}

HandleObject* Lookup(HANDLE handle, HandleKind kind) {
  HandleObject* o = nullptr;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    std::lock_guard<std::mutex> lock(g_mu);
    o = FindLocked(handle, kind);
  }
  if (o == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

bool Unregister(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  std::lock_guard<std::mutex> lock(g_mu);
  HandleObject* o = FindLocked(handle, kind);
  if (o == nullptr) return false;
  if (o->prev_) o->prev_->next_ = o->next_;
  else g_head = o->next_;
  if (o->next_) o->next_->prev_ = o->prev_;
  o->prev_ = o->next_ = nullptr;
  return true;
}

}  // namespace pal_internal

using pal_internal::HandleKind;

BOOL CloseHandle(HANDLE handle) {
  // Search handles match neither kind and are refused. Unlinking comes before delete, so no list
  // walk can meet a freed object.
  for (HandleKind kind : {HandleKind::kFile, HandleKind::kMutex}) {
    if (pal_internal::Unregister(handle, kind)) {
      delete static_cast<pal_internal::HandleObject*>(handle);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
