#include "reader/call_gate.h"

#include <chrono>
#include <thread>

namespace qv {
namespace reader {

namespace {

enum Gate : uint32_t { kClosed, kCancelsOnly, kOpen };

// One slot per cache line, so calls on different threads do not share one.
struct alignas(64) Slot {
  std::atomic<uint32_t> kind{0};  // 0: free, else the CallKind of the call holding it
};

constexpr unsigned kSlotBits = 6;
constexpr unsigned kSlotCount = 1u << kSlotBits;

// Constant-initialised: no start-up code, usable before and after the module's other statics.
Slot g_slots[kSlotCount];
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
  for (const Slot& s : g_slots) {
    const uint32_t k = s.kind.load(std::memory_order_seq_cst);
    if (k != 0 && (kind == nullptr || k == static_cast<uint32_t>(*kind))) return true;
  }
  if ((kind == nullptr || *kind == CallKind::kOrdinary) && g_overflow_ordinary.load() != 0) return true;
  if ((kind == nullptr || *kind == CallKind::kCancel) && g_overflow_cancels.load() != 0) return true;
  return false;
}

// Waits without a deadline: a capture waiting for a finger keeps its Exit waiting until it
// is cancelled or the finger comes. Short calls are met by yielding; longer ones are polled.
void WaitUntilLeft(const CallKind* kind) {
  int round = 0;
  while (InFlight(kind)) {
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
    std::atomic<uint32_t>& s = g_slots[(first + i) & (kSlotCount - 1)].kind;
    uint32_t free_slot = 0;
    // The one atomic step of an admission; seq_cst, so that either this call sees the gate
    // closed or the closing side sees this slot taken.
    if (s.compare_exchange_strong(free_slot, k, std::memory_order_seq_cst)) slot_ = &s;
  }
  if (slot_ == nullptr) {
    slot_ = kind == CallKind::kCancel ? &g_overflow_cancels : &g_overflow_ordinary;
    slot_->fetch_add(1, std::memory_order_seq_cst);
    counted_ = true;
  }
  admitted_ = Admits(g_gate.load(std::memory_order_seq_cst), kind);
  if (!admitted_) Leave();
}

void ReaderCall::Leave() noexcept {
  if (slot_ == nullptr) return;
  if (counted_)
    slot_->fetch_sub(1, std::memory_order_release);
  else
    slot_->store(0, std::memory_order_release);
  slot_ = nullptr;
}

std::mutex& LifecycleLock() { return g_lifecycle; }

void OpenGate() noexcept { g_gate.store(kOpen, std::memory_order_seq_cst); }

bool GateOpen() noexcept { return g_gate.load(std::memory_order_seq_cst) == kOpen; }

void CloseGateAndDrain() noexcept {
  // First the ordinary calls; a cancel may still reach the library meanwhile, since it is
  // what ends a capture that waits for a finger.
  g_gate.store(kCancelsOnly, std::memory_order_seq_cst);
  const CallKind ordinary = CallKind::kOrdinary;
  WaitUntilLeft(&ordinary);
  // Then nothing is admitted, and the cancels admitted meanwhile are waited for.
  g_gate.store(kClosed, std::memory_order_seq_cst);
  WaitUntilLeft(nullptr);
}

bool CloseGateAtUnload() noexcept {
  g_gate.store(kClosed, std::memory_order_seq_cst);
  return !InFlight(nullptr);
}

}  // namespace reader
}  // namespace qv
