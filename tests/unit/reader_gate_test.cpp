// The reader call gate alone (no JVM, no library): which calls it admits in each state, that
// closing it waits for every admitted call, also for more calls at once than it has slots
// (the rest are counted), that closing cancels the calls that wait on a handle, and that at
// unload it reports a call still in flight instead of waiting. Each test runs in its own process, so each starts with the gate closed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "reader/call_gate.h"

namespace {

using qv::reader::CallKind;
using qv::reader::ReaderCall;

bool Admitted(CallKind kind) { return ReaderCall(kind).admitted(); }

TEST(ReaderGate, AdmitsWhatEachStateAllows) {
  EXPECT_FALSE(Admitted(CallKind::kOrdinary)) << "closed until a library is loaded";
  EXPECT_FALSE(Admitted(CallKind::kCancel));
  qv::reader::OpenGate();
  EXPECT_TRUE(Admitted(CallKind::kOrdinary));
  EXPECT_TRUE(Admitted(CallKind::kCancel));
  // While a drain waits for an ordinary call, a cancel gets in and another call does not.
  auto held = std::make_unique<ReaderCall>();
  ASSERT_TRUE(held->admitted());
  std::atomic<bool> drained{false};
  std::thread closer([&] {
    qv::reader::CloseGateAndDrain();
    drained = true;
  });
  while (Admitted(CallKind::kOrdinary)) std::this_thread::yield();  // until the closer begins
  EXPECT_FALSE(Admitted(CallKind::kOrdinary));
  EXPECT_TRUE(Admitted(CallKind::kCancel));
  EXPECT_FALSE(drained.load());
  held.reset();
  closer.join();
  EXPECT_TRUE(drained.load());
  EXPECT_FALSE(Admitted(CallKind::kCancel)) << "closed: not even a cancel";
}

// More calls in flight than the table has slots: the first ones take every slot (one thread,
// so they probe from the same one), the rest are counted, and closing waits for those too.
TEST(ReaderGate, ClosingWaitsForCallsPastTheTable) {
  qv::reader::OpenGate();
  std::vector<std::unique_ptr<ReaderCall>> calls;
  for (int i = 0; i < 100; ++i) {
    calls.push_back(std::make_unique<ReaderCall>(i % 5 == 0 ? CallKind::kCancel : CallKind::kOrdinary));
    ASSERT_TRUE(calls.back()->admitted());
  }
  std::atomic<bool> drained{false};
  std::thread closer([&] {
    qv::reader::CloseGateAndDrain();
    drained = true;
  });
  while (Admitted(CallKind::kOrdinary)) std::this_thread::yield();  // until the closer begins
  // Leave the 64 that hold slots: only counted calls are in flight now.
  for (int i = 0; i < 64; ++i) calls[i].reset();
  EXPECT_FALSE(qv::reader::CloseGateAtUnload()) << "counted calls are in flight";
  EXPECT_FALSE(drained.load());
  calls.clear();
  closer.join();
  EXPECT_TRUE(drained.load());
  EXPECT_TRUE(qv::reader::CloseGateAtUnload()) << "nothing in flight any more";
}

// Calls that wait on a handle, more of them than the table has slots: closing with a cancel
// cancels each one's handle, and again while it stays (here each leaves only at its second
// cancel, as a capture does that had not yet begun to wait when the first came).
std::atomic<int> g_cancels[100];

void CountCancel(uint64_t handle) { ++g_cancels[handle - 1]; }

TEST(ReaderGate, ClosingCancelsTheCallsThatWaitOnAHandleUntilTheyLeave) {
  qv::reader::OpenGate();
  std::atomic<int> waiting{0};
  std::vector<std::thread> calls;
  for (uint64_t handle = 1; handle <= 100; ++handle) {
    calls.emplace_back([&, handle] {
      ReaderCall call;
      ASSERT_TRUE(call.admitted());
      call.WaitsOn(handle);
      ++waiting;
      while (g_cancels[handle - 1].load() < 2) std::this_thread::yield();
    });
  }
  while (waiting.load() < 100) std::this_thread::yield();
  qv::reader::CloseGateAndDrain(CountCancel);
  for (std::thread& t : calls) t.join();
  for (int i = 0; i < 100; ++i) EXPECT_GE(g_cancels[i].load(), 2) << "handle " << i + 1;
  EXPECT_TRUE(qv::reader::CloseGateAtUnload()) << "every call has left";
}

}  // namespace
