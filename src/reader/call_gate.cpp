#include "reader/call_gate.h"

#include <chrono>
#include <thread>

namespace qv {
namespace reader {

// One slot per cache line, so calls on different threads do not share one.
struct alignas(64) GateSlot {
  std::atomic<uint32_t> kind{0};  // 0: free, else the CallKind of the call holding it
  // The handle the call holding the slot waits on, or 0. Set after admission and cleared
  // before the slot is freed; a closing gate that reads a handle just cleared and reused
  // cancels a capture that was ending anyway.
  std::atomic<uint64_t> handle{0};
};

// The counted calls that wait on a handle, linked through the calls themselves (they live on
// their callers' stacks for as long as they are linked). Rare: more calls at once than slots.
struct CountedCalls {
  static std::mutex& Lock() {
    static std::mutex mu;  // constant-initialised, nothing to destroy
    return mu;
  }
  static ReaderCall*& Head() {
    static ReaderCall* head = nullptr;
    return head;
  }
  static void Link(ReaderCall* call) {
    std::lock_guard<std::mutex> lock(Lock());
    call->next_ = Head();
    if (call->next_ != nullptr) call->next_->prev_ = call;
    Head() = call;
    call->linked_ = true;
  }
  static void Unlink(ReaderCall* call) {
    std::lock_guard<std::mutex> lock(Lock());
    if (call->prev_ != nullptr) call->prev_->next_ = call->next_;
    else Head() = call->next_;
    if (call->next_ != nullptr) call->next_->prev_ = call->prev_;
    call->linked_ = false;
  }
  static void Cancel(CancelFn cancel) {
    std::lock_guard<std::mutex> lock(Lock());
    for (ReaderCall* c = Head(); c != nullptr; c = c->next_) cancel(c->handle_);
  }
};

namespace {

using GateClock = std::chrono::steady_clock;

enum Gate : uint32_t { kClosed, kCancelsOnly, kOpen };

constexpr unsigned kSlotBits = 6;
constexpr unsigned kSlotCount = 1u << kSlotBits;

// Constant-initialised: no start-up code, usable before and after the module's other statics.
GateSlot g_slots[kSlotCount];
// Calls that found every slot taken (more than kSlotCount at once) are counted here instead.
std::atomic<uint32_t> g_overflow_ordinary{0};
std::atomic<uint32_t> g_overflow_cancels{0};
std::atomic<uint32_t> g_gate{kClosed};
// Constant-initialised too, with nothing to destroy at unload.
std::mutex g_lifecycle;

// Threads run on stacks far apart, so the stack address spreads them over the slots; two
// calls that meet on one slot just take the next free one.
unsigned FirstSlot(const void* stack) {
  const uint64_t page = reinterpret_cast<uintptr_t>(stack) >> 16;
  return static_cast<unsigned>((page * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

bool Admits(uint32_t gate, CallKind kind) {
  return gate == kOpen || (gate == kCancelsOnly && kind == CallKind::kCancel);
}

// True while a call of the given kind (or, with none, of any kind) holds a slot or a count.
bool InFlight(const CallKind* kind) {
  for (const GateSlot& s : g_slots) {
    const uint32_t k = s.kind.load(std::memory_order_seq_cst);
    if (k != 0 && (kind == nullptr || k == static_cast<uint32_t>(*kind))) return true;
  }
  if ((kind == nullptr || *kind == CallKind::kOrdinary) && g_overflow_ordinary.load() != 0) return true;
  if ((kind == nullptr || *kind == CallKind::kCancel) && g_overflow_cancels.load() != 0) return true;
  return false;
}

// Calls cancel for every admitted call that waits on a handle.
void CancelWaiting(CancelFn cancel) {
  for (GateSlot& s : g_slots) {
    const uint64_t handle = s.handle.load(std::memory_order_seq_cst);
    if (handle != 0) cancel(handle);
  }
  CountedCalls::Cancel(cancel);
}

// Short calls are met by yielding; longer ones are polled. With a cancel, the calls that wait
// on a handle are cancelled at once and again every kCancelRepeatMs until none is in flight.
void WaitUntilLeft(const CallKind* kind, CancelFn cancel) {
  int round = 0;
  GateClock::time_point next_cancel = GateClock::now();
  while (InFlight(kind)) {
    if (cancel != nullptr && GateClock::now() >= next_cancel) {
      CancelWaiting(cancel);
      next_cancel = GateClock::now() + std::chrono::milliseconds(kCancelRepeatMs);
    }
    if (round < 64) {
      std::this_thread::yield();
    } else {
      const int ms = round < 80 ? 1 : 10;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    ++round;
  }
}

}  // namespace

ReaderCall::ReaderCall(CallKind kind) noexcept {
  const uint32_t k = static_cast<uint32_t>(kind);
  const unsigned first = FirstSlot(&kind);
  for (unsigned i = 0; i < kSlotCount && slot_ == nullptr; ++i) {
    GateSlot& s = g_slots[(first + i) & (kSlotCount - 1)];
    uint32_t free_slot = 0;
    // The one atomic step of an admission; seq_cst, so that either this call sees the gate
    // closed or the closing side sees this slot taken.
    if (s.kind.compare_exchange_strong(free_slot, k, std::memory_order_seq_cst)) slot_ = &s;
  }
  if (slot_ == nullptr) {
    count_ = kind == CallKind::kCancel ? &g_overflow_cancels : &g_overflow_ordinary;
    count_->fetch_add(1, std::memory_order_seq_cst);
  }
  admitted_ = Admits(g_gate.load(std::memory_order_seq_cst), kind);
  if (!admitted_) Leave();
}

void ReaderCall::WaitsOn(uint64_t handle) noexcept {
  if (!admitted_ || handle == 0) return;
  if (slot_ != nullptr) {
    slot_->handle.store(handle, std::memory_order_seq_cst);
  } else if (count_ != nullptr && !linked_) {
    handle_ = handle;
    CountedCalls::Link(this);
  }
}

void ReaderCall::Leave() noexcept {
  if (slot_ != nullptr) {
    slot_->handle.store(0, std::memory_order_relaxed);
    slot_->kind.store(0, std::memory_order_release);
    slot_ = nullptr;
  } else if (count_ != nullptr) {
    if (linked_) CountedCalls::Unlink(this);
    count_->fetch_sub(1, std::memory_order_release);
    count_ = nullptr;
  }
}

std::mutex& LifecycleLock() { return g_lifecycle; }

void OpenGate() noexcept { g_gate.store(kOpen, std::memory_order_seq_cst); }


void CloseGateAndDrain(CancelFn cancel) noexcept {
  // First the ordinary calls, ending those that wait on a handle; a caller's cancel may
  // still reach the library meanwhile.
  g_gate.store(kCancelsOnly, std::memory_order_seq_cst);
  const CallKind ordinary = CallKind::kOrdinary;
  WaitUntilLeft(&ordinary, cancel);
  // Then nothing is admitted, and the cancels admitted meanwhile are waited for.
  g_gate.store(kClosed, std::memory_order_seq_cst);
  WaitUntilLeft(nullptr, nullptr);
}

bool CloseGateAtUnload() noexcept {
  g_gate.store(kClosed, std::memory_order_seq_cst);
  return !InFlight(nullptr);
}

}  // namespace reader
}  // namespace qv
