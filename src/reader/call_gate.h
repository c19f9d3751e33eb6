// Admission of reader calls, so the reader library is never released under a call that is
// running inside it.
//
// A reader native holds a ReaderCall for as long as it may touch the library (its entry
// points, its records). Admission claims a slot of a fixed table with one compare-and-swap
// and then reads the gate; leaving is a plain release store. Init and Exit close the gate,
// wait until every admitted call has left, and only then release or replace the library:
//
//   open           every call is admitted (the library is loaded)
//   cancels only   Init or Exit is waiting for calls in flight: only a capture cancel is
//                  admitted, so that a capture waiting for a finger can still be ended
//   closed         nothing is admitted (not loaded, or about to be released)
//
// A call that may wait inside the library for an outside event (a capture waiting for a
// finger) names the handle it waits on; closing the gate ends such waits through the
// library's own cancel, so neither Init nor Exit waits on a finger that never comes.
//
// Init and Exit run one at a time under LifecycleLock(); no other native takes that lock,
// so nothing queues behind a library call made under it but the next Init or Exit.
#ifndef QV_READER_CALL_GATE_H
#define QV_READER_CALL_GATE_H

#include <atomic>
#include <mutex>
#include <stdint.h>

namespace qv {
namespace reader {

enum class CallKind : uint32_t { kOrdinary = 1, kCancel = 2 };

// The library's cancel entry point, given the handle a waiting call names.
using CancelFn = void (*)(uint64_t handle);

struct GateSlot;

class ReaderCall {
 public:
  explicit ReaderCall(CallKind kind = CallKind::kOrdinary) noexcept;
  ~ReaderCall() { Leave(); }
  ReaderCall(const ReaderCall&) = delete;
  ReaderCall& operator=(const ReaderCall&) = delete;

  // False: the library is not loaded, or Init or Exit is under way; the native answers
  // 0x05BA044D and touches nothing.
  bool admitted() const { return admitted_; }

  // An admitted call that may wait inside the library on `handle` until it is cancelled; a
  // closing gate cancels it there. Handle 0 names none (no library call waits on it).
  void WaitsOn(uint64_t handle) noexcept;

 private:
  void Leave() noexcept;

  friend struct CountedCalls;

  struct GateSlot* slot_ = nullptr;         // the table slot held, or null for a counted call
  std::atomic<uint32_t>* count_ = nullptr;  // the overflow count of a counted call
  bool admitted_ = false;
  // A counted call that waits on a handle is linked into the list of such calls instead.
  uint64_t handle_ = 0;
  ReaderCall* prev_ = nullptr;
  ReaderCall* next_ = nullptr;
  bool linked_ = false;
};

// Serialises Init, Exit and the unload of the module's holder.
std::mutex& LifecycleLock();

// Lifecycle side, under LifecycleLock():
// Opens the gate once a loaded library's entry-point table is complete.
void OpenGate() noexcept;
// Closes the gate and returns once no call is in flight. While ordinary calls are still in
// flight a cancel is admitted, and cancel (when given) is called for the handle of every call
// that waits on one, again every kCancelRepeatMs while such calls remain (a capture that had
// not yet begun its wait when the first came misses it); then the gate shuts fully and the
// cancels are waited for too.
void CloseGateAndDrain(CancelFn cancel = nullptr) noexcept;
constexpr int kCancelRepeatMs = 50;

// At module unload, where nothing may wait: closes the gate; true when no call is in flight,
// so the library may be released.
bool CloseGateAtUnload() noexcept;

}  // namespace reader
}  // namespace qv

#endif
