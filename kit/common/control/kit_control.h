// Test control shared by the stand-in kit libraries: every exported function records its
// call (arguments as 64-bit values, optional byte copies) and may be scripted to answer a
// given status and size before (or after) its real work. In process, thread-safe.
#ifndef QV_KIT_CONTROL_H
#define QV_KIT_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

enum When : int { kBefore = 0, kAfter = 1 };

struct Script {
  int32_t status = 0;
  int64_t size = -1;       // >= 0: written through the function's size pointer
  int when = kBefore;      // kBefore: answer without doing the work; kAfter: override the result
  int remaining = 1;       // calls this entry serves; 0 = every call from now on
};

struct CallRecord {
  std::vector<uint64_t> args;
  std::vector<std::vector<uint8_t>> blobs;
};

class Control {
 public:
  static Control& Instance();
  // Frees the instance: only for a library being unloaded (dlclose, FreeLibrary), once no
  // call of it can run any more. Instance() must not be used afterwards.
  static void Release();

  void Reset();
  void AddScript(const std::string& fn, const Script& s);
  // Takes the next script entry for fn scheduled at `when`, if any.
  bool Take(const std::string& fn, int when, Script* out);

  // Starts a call record; returns its index.
  size_t Record(const std::string& fn, std::initializer_list<uint64_t> args);
  void AddBlob(const std::string& fn, size_t call, const void* bytes, size_t length);

  // Calls made since the last Reset (records are kept for the last kKeptCalls of them).
  int CallCount(const std::string& fn);
  static constexpr size_t kKeptCalls = 256;
  bool Arg(const std::string& fn, int call, int arg, uint64_t* value);
  // Copies blob `blob` of call `call` (call < 0 counts from the end); returns its length or -1.
  int64_t Blob(const std::string& fn, int call, int blob, void* out, size_t capacity);

 private:
  struct Entry {
    std::string fn;
    std::vector<Script> scripts;
    // The most recent calls only (kKeptCalls), so a long run of a stand-in stays bounded;
    // `first` is the index of calls.front() among all calls made.
    std::deque<CallRecord> calls;
    size_t first = 0;
  };
  Entry& Find(const std::string& fn);
  // Position in e.calls of call index `call` (negative: from the last), or -1.
  static long Locate(const Entry& e, int call);
  static Control*& Slot();
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// One call of an exported function: records it, answers a scripted "before" entry, and lets
// a scripted "after" entry override the real result.
class Call {
 public:
  Call(const char* fn, std::initializer_list<uint64_t> args);
  // Blob copies of input records, for byte-for-byte checks.
  void Blob(const void* bytes, size_t length);
  // True when a script answers this call; *status (and *size when given) are then set.
  bool Scripted(int32_t* status, uint32_t* size = nullptr);
  int32_t After(int32_t status, uint32_t* size = nullptr);

 private:
  std::string fn_;
  size_t index_;
};

template <typename T>
inline uint64_t A(T v) {
  return (uint64_t)(v);
}
template <typename T>
inline uint64_t A(T* p) {
  return (uint64_t)(uintptr_t)(p);
}

}  // namespace kit

#endif
