// Init and Exit while other Java threads are inside reader calls: Exit cancels the captures
// waiting for a finger and waits for the calls in flight before it releases the library, new
// calls meanwhile answer "not loaded", and Init and Exit racing from several threads never
// leave a half-loaded library behind. Threads, so the TSan build runs it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;

namespace {

long Count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Runs body on a thread attached to the JVM, inside its own local frame.
template <typename Body>
std::thread JavaThread(Body body) {
  return std::thread([body] {
    JNIEnv* env = Env();
    env->PushLocalFrame(32);
    body();
    env->PopLocalFrame(nullptr);
    DetachCurrentThread();
  });
}

// Init and Exit with captures waiting for a finger and nobody cancelling them: the closing
// gate ends each wait through the library's cancel (the capture reports "cancelled", not the
// library's exit under it), then the library is exited or replaced once. 70 captures are more
// than the gate has slots, so some are counted calls.
struct WaitingCase {
  const char* name;
  int captures;
  bool exit;  // Exit, or an Init that replaces the loaded library
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class ReaderLifecycleWaiting : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(ReaderLifecycleWaiting, CancelsEachWaitingCaptureThenReleasesTheLibraryOnce) {
  const WaitingCase& c = GetParam();
  StartCallLog();
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  std::atomic<int> cancelled{0}, other{0};
  std::vector<std::thread> captures;
  for (int i = 0; i < c.captures; ++i) {
    captures.push_back(JavaThread([&] {
      jobject r1 = NewIntHolder(-1), r2 = NewIntHolder(-1), image = NewFid(1);
      const jint status = Capture(a, 0, kAnsi381, 0, 0, kWaitForever, r1, r2, image);
      ++(status == kOk && GetInt(r1, "value") == kResultCanceled ? cancelled : other);
    }));
  }
  ASSERT_EQ(kit->WaitForCaptures(0, c.captures), c.captures);
  EXPECT_EQ(c.exit ? Exit() : Init(), kOk);
  for (std::thread& t : captures) t.join();
  EXPECT_EQ(cancelled.load(), c.captures);
  EXPECT_EQ(other.load(), 0) << "a capture ended otherwise than cancelled";
  EXPECT_EQ(ReaderLibraryLoaded(), !c.exit);
  const std::vector<std::string> log = CallLog();
  EXPECT_EQ(Count(log, "qvfpdd_exit"), c.exit ? 1 : 0);
  EXPECT_EQ(Count(log, "unload"), 1);
  const auto first_cancel = std::find(log.begin(), log.end(), "qvfpdd_cancel");
  EXPECT_LT(first_cancel, std::find(log.begin(), log.end(), "unload")) << "cancelled before the release";
  if (c.exit) EXPECT_EQ(Cancel(a), kNotLoaded) << "after Exit not even a cancel is let in";
  if (!c.exit) EXPECT_EQ(Exit(), kOk);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ReaderLifecycleWaiting,
                         ::testing::Values(WaitingCase{"ExitOne", 1, true}, WaitingCase{"ExitSeventy", 70, true},
                                           WaitingCase{"InitOne", 1, false},
                                           WaitingCase{"InitSeventy", 70, false}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) { return info.param.name; });

TEST(ReaderLifecycle, InitAndExitFromEightThreadsWithCallsBetween) {
  StartCallLog();
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  const std::set<jint> init_statuses = {kOk};
  const std::set<jint> exit_statuses = {kOk, kNotLoaded};
  // A call may meet the library loaded, not loaded, or freshly loaded and not yet initialised,
  // and a handle from an earlier load is unknown to a later one.
  const std::set<jint> call_statuses = {kOk, kNotLoaded, kFpNotInitialized, kFpNoDevice, kFpInvalidHandle};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(JavaThread([&, t] {
      auto expect = [&](const std::set<jint>& allowed, jint status) {
        if (!allowed.count(status)) ++unexpected;
      };
      jobject holder = NewLongHolder();
      jobject status = NewReaderStatus();
      jobject reader_status = NewIntHolder();
      jobject count = NewIntHolder(2);
      jobjectArray descriptions = NewDescriptions(2);
      jobjectArray codes = NewIntHolders(2), other_codes = NewIntHolders(2);
      for (int round = 0; round < kRounds; ++round) {
        if ((round + t) % 2 == 0) expect(init_statuses, Init());
        jint opened = Open("Quenvora FS-500 USB (1)", 0, holder);
        expect(call_statuses, opened);
        const jlong h = GetLong(holder, "value");
        expect(call_statuses, GetStatus(h, status, reader_status));
        SetInt(count, "value", 2);
        jint queried = QueryDevices(count, descriptions, codes, other_codes);
        if (queried != kMoreData) expect(call_statuses, queried);
        // Close only what was opened, so COM pairs up on this thread.
        if (opened != kNotLoaded) expect(call_statuses, Close(h));
        if ((round + t) % 3 == 0) expect(exit_statuses, Exit());
      }
    }));
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  Exit();
  EXPECT_FALSE(ReaderLibraryLoaded());
  const std::vector<std::string> log = CallLog();
  EXPECT_GT(Count(log, "load"), 1);
  EXPECT_EQ(Count(log, "load"), Count(log, "unload")) << "every load released once";
}

// Inits racing one another: each answers success, COM is initialised once, and afterwards the
// library is loaded and answers (never "not loaded").
TEST(ReaderLifecycle, InitsRacingEachOtherLeaveOneWorkingLibrary) {
  StartCallLog();
  constexpr int kThreads = 8;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(JavaThread([&] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        if (Init() != kOk) ++failed;
      }));
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(ReaderLibraryLoaded());
    LocalFrame frame;
    jobject holder = NewLongHolder();
    ASSERT_EQ(Open("Quenvora FS-500 USB (1)", 0, holder), kOk);
    EXPECT_EQ(GetStatus(GetLong(holder, "value"), NewReaderStatus(), NewIntHolder()), kOk);
    EXPECT_EQ(Close(GetLong(holder, "value")), kOk);
    ASSERT_EQ(Exit(), kOk);
    EXPECT_FALSE(ReaderLibraryLoaded());
  }
  const std::vector<std::string> log = CallLog();
  EXPECT_EQ(Count(log, "load"), 10 * kThreads);
  EXPECT_EQ(Count(log, "unload"), 10 * kThreads);
  // Each round's open and close pair up; the one left is the first init's, however many raced.
  EXPECT_EQ(ComInits(), 1 + ComUninits());
}

}  // namespace
