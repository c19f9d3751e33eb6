#include "pal/posix/handle_object.h"

#include <mutex>
#include <unordered_set>

#include "pal/pal.h"

namespace pal_internal {

namespace {

// Never destroyed: other threads may still close or use handles while the process exits.
struct Table {
  std::mutex mu;
  std::unordered_set<HandleObject*> live;
};

Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

HANDLE Register(HandleObject* object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  t.live.insert(object);
  return static_cast<HANDLE>(object);
}

HandleObject* Lookup(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.live.find(static_cast<HandleObject*>(handle));
  if (it == t.live.end() || (*it)->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return *it;
}

bool Unregister(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.live.find(static_cast<HandleObject*>(handle));
  if (it == t.live.end() || (*it)->kind() != kind) return false;
  t.live.erase(it);
  return true;
}

}  // namespace pal_internal

using pal_internal::HandleKind;

BOOL CloseHandle(HANDLE handle) {
  for (HandleKind kind : {HandleKind::kFile, HandleKind::kMutex}) {
    if (pal_internal::Unregister(handle, kind)) {
      delete static_cast<pal_internal::HandleObject*>(handle);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
