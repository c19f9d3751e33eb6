// The stand-in kit libraries' test control, reached by name so a suite can script a library
// that the module loads at run time (dlsym of <prefix>reset, <prefix>script, ...). The
// processing stand-in is also linked into every JNI test program: Qvmx() finds its control
// in process. The first resolve of a library's control in a process switches its recording
// of calls on; Record(false) switches it off again for a suite that measures the library as
// it ships.
#ifndef QV_TEST_JNI_HARNESS_KIT_CONTROL_H
#define QV_TEST_JNI_HARNESS_KIT_CONTROL_H

#include <stdint.h>

#include <string>

namespace qvtest {

class KitControl {
 public:
  // Resolves the control of an already loaded library (RTLD_NOLOAD: nothing is loaded and
  // no reference kept). ok() is false when the library or a function is missing.
  static KitControl Find(const char* library, const char* prefix);
  // Loads the library if needed (the handle is kept for the life of the process).
  static KitControl Load(const char* library, const char* prefix);
  // The processing stand-in's control (qvmx_ctl_...).
  static KitControl Qvmx();

  bool ok() const { return reset_ != nullptr; }
  const std::string& error() const { return error_; }

  void Reset() const;
  void Record(bool on) const;
  // The next `count` calls of fn (0: all) answer status, writing size (>= 0) through its size
  // pointer; kBefore answers instead of the work, kAfter overrides the work's result.
  enum When { kBefore = 0, kAfter = 1 };
  void Script(const char* fn, int32_t status, int64_t size = -1, When when = kBefore, int count = 1) const;
  int CallCount(const char* fn) const;
  // Argument arg of call `call` (negative: from the last) of fn; records a test failure
  // and gives ~0 when the call or argument does not exist.
  uint64_t Arg(const char* fn, int call, int arg) const;
  bool HasArg(const char* fn, int call, int arg, uint64_t* value) const;
  // Bytes of a small structure recorded by the call (blob index from 0); the full length, or
  // -1 when absent.
  int64_t Blob(const char* fn, int call, int blob, void* out, uint64_t capacity) const;
  // True when the call recorded input `blob` with exactly the size and checksum of `bytes`
  // (the processing stand-in records inputs by checksum only).
  bool RecordedInput(const char* fn, int call, int blob, const void* bytes, uint64_t length) const;

 private:
  static KitControl Resolve(void* handle, const char* library, const char* prefix);
  void (*reset_)(void) = nullptr;
  void (*script_)(const char*, int32_t, int64_t, int, int) = nullptr;
  int (*call_count_)(const char*) = nullptr;
  int (*call_arg_)(const char*, int, int, uint64_t*) = nullptr;
  int64_t (*call_blob_)(const char*, int, int, void*, uint64_t) = nullptr;
  int64_t (*call_digest_)(const char*, int, int, uint64_t*) = nullptr;
  int (*record_)(int) = nullptr;
  uint64_t (*checksum_)(const void*, uint64_t) = nullptr;
  std::string error_;
};

}  // namespace qvtest

#endif
