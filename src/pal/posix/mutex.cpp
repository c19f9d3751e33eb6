#include "pal/pal.h"
#include "pal/posix/handle_object.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <new>
#include <mutex>
#include <string>

namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  out.resize(s.size() * 3 + 1);
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The abstract socket address of a name; false when the name does not fit.
bool MarkerAddress(const std::u16string& name, sockaddr_un* addr, socklen_t* len) {
  std::string text = "qv-mutex/" + std::to_string(getuid()) + "/" + Utf8(name);
  if (text.size() + 1 > sizeof addr->sun_path) return false;
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path + 1, text.data(), text.size());  // leading NUL: abstract namespace
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
  return true;
}

// The marker socket, or -1 when the name is already marked (by someone else) or unmarkable.
int TakeMarker(const std::u16string& name, bool* taken_elsewhere) {
  *taken_elsewhere = false;
  sockaddr_un addr;
  socklen_t len;
  if (!MarkerAddress(name, &addr, &len)) return -1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    *taken_elsewhere = (errno == EADDRINUSE);
    close(fd);
    return -1;
  }
  return fd;
}

bool MarkedElsewhere(const std::u16string& name) {
  sockaddr_un addr;
  socklen_t len;
  if (!MarkerAddress(name, &addr, &len)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool found = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  close(fd);
  return found;
}

struct Entry {
  std::u16string name;
  long handles = 0;
  int marker = -1;
  Entry* next = nullptr;
};

// The named mutexes of this copy of the layer. Constant-initialised and trivially
// destructible: handles may still be closed while the process exits, and nothing is left
// behind when the module is unloaded.
std::mutex g_names_mu;
Entry* g_names = nullptr;

Entry* FindEntry(const std::u16string& name) {
  for (Entry* e = g_names; e != nullptr; e = e->next)
    if (e->name == name) return e;
  return nullptr;
}

void RemoveEntry(Entry* entry) {
  for (Entry** p = &g_names; *p != nullptr; p = &(*p)->next) {
    if (*p == entry) {
      *p = entry->next;
      return;
    }
  }
}

class MutexObject : public pal_internal::HandleObject {
 public:
  explicit MutexObject(Entry* entry) : HandleObject(pal_internal::HandleKind::kMutex), entry_(entry) {}
  ~MutexObject() override {
    if (entry_ == nullptr) return;
    std::lock_guard<std::mutex> lock(g_names_mu);
    if (--entry_->handles == 0) {
      if (entry_->marker >= 0) close(entry_->marker);
      RemoveEntry(entry_);
      delete entry_;
    }
  }

 private:
  Entry* entry_;  // null for an unnamed mutex
};

// A new handle to entry (null: unnamed), or null when no memory can be had; an entry left
// without handles is dropped.
HANDLE NewHandle(Entry* entry) {
  MutexObject* object = new (std::nothrow) MutexObject(entry);
  if (object == nullptr) {
    if (entry && entry->handles == 0) {
      if (entry->marker >= 0) close(entry->marker);
      RemoveEntry(entry);
      delete entry;
    }
    throw std::bad_alloc();
  }
  if (entry) ++entry->handles;
  return pal_internal::Register(object);
}

Entry* AddEntry(const std::u16string& name, int marker) {
  Entry* entry = new Entry;
  entry->name = name;
  entry->marker = marker;
  entry->next = g_names;
  g_names = entry;
  return entry;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  if (initial_owner) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  try {
    if (name == nullptr) {
      SetLastError(ERROR_SUCCESS);
      return NewHandle(nullptr);
    }
    std::u16string key(name);
    std::lock_guard<std::mutex> lock(g_names_mu);
    if (Entry* entry = FindEntry(key)) {
      HANDLE h = NewHandle(entry);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    bool elsewhere = false;
    int marker = TakeMarker(key, &elsewhere);
    Entry* entry = AddEntry(key, marker);
    HANDLE h = NewHandle(entry);
    SetLastError(elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::u16string key(name);
    std::lock_guard<std::mutex> lock(g_names_mu);
    if (Entry* entry = FindEntry(key)) {
      SetLastError(ERROR_SUCCESS);
      return NewHandle(entry);
    }
    if (!MarkedElsewhere(key)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    // A mutex of another copy of this layer (or another process): this handle only shares
    // its name; the name stays visible for as long as its creator keeps it.
    HANDLE h = NewHandle(AddEntry(key, -1));
    SetLastError(ERROR_SUCCESS);
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}
