// Test control shared by the stand-in kit libraries: every exported function counts its
// calls and may be scripted to answer a given status and size before (or after) its real
// work; while a test has switched recording on (the control call, or QV_KIT_RECORD=1 in the
// environment when the library starts) it also records each call: arguments as 64-bit
// values, and of the inputs it names their sizes and checksums (small structures also their
// bytes; never an image's). Off, nothing is kept. In process, thread-safe.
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

// An input as recorded: its size and checksum, and its bytes when the call kept them.
struct BlobRecord {
  uint64_t length = 0;
  uint64_t checksum = 0;
  bool kept = false;
  std::vector<uint8_t> bytes;
};

struct CallRecord {
  size_t index = 0;  // among all calls of the function since the last reset
  std::vector<uint64_t> args;
  std::vector<BlobRecord> blobs;
};

// FNV-1a over the bytes: what a recorded input's checksum is.
uint64_t Checksum(const void* bytes, size_t length);

class Control {
 public:
  static Control& Instance();
  // Frees the instance: only for a library being unloaded (dlclose, FreeLibrary), once no
  // call of it can run any more. Instance() must not be used afterwards.
  static void Release();

  void Reset();
  // Switches the recording of calls on or off; the previous setting.
  bool SetRecording(bool on);
  void AddScript(const std::string& fn, const Script& s);
  // Takes the next script entry for fn scheduled at `when`, if any.
  bool Take(const std::string& fn, int when, Script* out);

  // Counts a call and, while recording, starts its record; returns its index.
  size_t Record(const std::string& fn, std::initializer_list<uint64_t> args);
  // Adds an input to a recorded call: its size and checksum, and its bytes when keep_bytes.
  void AddBlob(const std::string& fn, size_t call, const void* bytes, size_t length, bool keep_bytes);

  // Calls made since the last Reset (records are kept for the last kKeptCalls recorded).
  int CallCount(const std::string& fn);
  static constexpr size_t kKeptCalls = 256;
  bool Arg(const std::string& fn, int call, int arg, uint64_t* value);
  // Copies the bytes of blob `blob` of call `call` (call < 0 counts from the end); returns
  // their length, or -1 when the call kept none.
  int64_t Blob(const std::string& fn, int call, int blob, void* out, size_t capacity);
  // The size of blob `blob` of call `call`, with its checksum; -1 when absent.
  int64_t Digest(const std::string& fn, int call, int blob, uint64_t* checksum);

 private:
  struct Entry {
    std::string fn;
    std::vector<Script> scripts;
    // The most recent recorded calls only (kKeptCalls), so a long run stays bounded.
    std::deque<CallRecord> calls;
    size_t count = 0;  // calls made since the last reset, recorded or not
  };
  Control();
  Entry& Find(const std::string& fn);
  // The record of call index `call` (negative: from the last), or null.
  static const CallRecord* Locate(const Entry& e, int call);
  // The record of the call with index `index`, or null (a call made while not recording).
  static CallRecord* RecordOf(Entry& e, size_t index);
  static Control*& Slot();
  std::mutex mu_;
  std::vector<Entry> entries_;
  bool recording_ = false;
};

// One call of an exported function: records it, answers a scripted "before" entry, and lets
// a scripted "after" entry override the real result.
class Call {
 public:
  Call(const char* fn, std::initializer_list<uint64_t> args);
  // Records an input by its size and checksum (an image, a template): never its bytes.
  void Digest(const void* bytes, size_t length);
  // Records a small input structure with its bytes too, for field-by-field checks.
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
