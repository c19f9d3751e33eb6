// Tracing under load (run by the TSan build too): 16 threads open nested scopes and write
// messages and errors while another thread rewrites the settings file, flipping the
// switches, and moves the clock past the 30 s refresh and across midnight. Afterwards the
// trace file is read back: every record is whole and of a kind the scopes write, each
// thread's enter and leave records nest, and each thread's own records keep their order.
// No sleeps: the flipper is paced by the workers' progress through a condition variable.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pal/pal.h"
#include "qv_constants.h"
#include "trace/trace.h"
#include "trace_test_support.h"
#include "trc3_reader.h"

namespace {

using QVTraceNS::CTraceScope;

constexpr int kThreads = 16;
constexpr int kFlips = 48;
// Each phase between two flips is this many iterations of every worker; a worker runs at
// most one phase ahead of the flips, so the flips are spread over the whole run and each
// lands while the workers are busy.
constexpr int kPerPhase = 32;
constexpr int kIterations = kPerPhase * (kFlips + 1);

// The settings the flipper cycles through: every switch the trace points look at, and the
// two that are re-read only when the settings word changes (verbosity, components), each
// paired with a change of DoLog so that they are applied.
struct Settings {
  const char* what;
  std::vector<std::string> values;
  std::string extra;
};

std::vector<Settings> Cycle(const std::string& file) {
  const std::string name = "\"FileName\"=\"" + file + "\"";
  const std::string on = "\"DoTrace\"=dword:00000001";
  const std::string append = "\"NewFileAlways\"=dword:00000000";
  return {
      {"all on", {on, name, append, "\"Verbosity\"=dword:00000000"}, ""},
      {"profiling", {on, name, append, "\"DoProfiling\"=dword:00000001"}, ""},
      {"verbosity -1", {on, name, append, "\"DoLog\"=dword:00000001", "\"Verbosity\"=dword:ffffffff"}, ""},
      {"off", {"\"DoTrace\"=dword:00000000", name, append}, ""},
      {"on, log", {on, name, append, "\"DoLog\"=dword:00000001", "\"Verbosity\"=dword:00000000"}, ""},
      {"component filtered out",
       {on, name, append},
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n\"some other component\"=dword:1\r\n"},
      {"not to file (the sink stays)", {on, name, append, "\"TraceToFile\"=dword:00000000", "\"DoLog\"=dword:1"}, ""},
      {"key gone", {}, ""},
  };
}

struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  long done = 0;          // iterations finished, all threads
  int first_round = 0;    // threads past their first iteration
  int flips = 0;          // flips made
};

void Worker(int index, Progress* progress, std::atomic<DWORD>* tid) {
  tid->store(GetCurrentThreadId());
  for (int k = 0; k < kIterations; ++k) {
    {
      std::unique_lock<std::mutex> lock(progress->mu);
      progress->cv.wait(lock, [&] { return progress->flips == kFlips || k < (progress->flips + 2) * kPerPhase; });
    }
    {
      CTraceScope outer("Stress.Outer");
      outer.Message("t%d i%d %s", index, k, "payload");
      {
        CTraceScope inner("Stress.Inner");
        inner.Error("failed", -(k + 1));
        inner.Message("%c", 'x');
        // Not an error: writes nothing.
        inner.Error("refused", qvconst::kRefused);
      }
    }
    std::lock_guard<std::mutex> lock(progress->mu);
    ++progress->done;
    if (k == 0) ++progress->first_round;
    progress->cv.notify_all();
  }
}

bool IsDigits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "t<thread> i<iteration> payload": the iteration, or -1 when the text is not of that form.
int MessageIteration(const std::string& text, int* thread) {
  int t = -1, i = -1, used = 0;
  if (sscanf(text.c_str(), "t%d i%d payload%n", &t, &i, &used) != 2 || used != static_cast<int>(text.size())) return -1;
  *thread = t;
  return i;
}

class TraceStress : public qvtest::TraceTest {};

TEST_F(TraceStress, RecordsStayWholeAndNestWhileSwitchesFlip) {
  qvtest::TempDir out;
  const std::string file = out.File("stress.trc3");
  const std::vector<Settings> cycle = Cycle(file);
  registry_.Tracing(cycle[0].values, cycle[0].extra);
  {
    // The sink is chosen on the first record: with everything on, it is the file.
    CTraceScope start("Stress.Start");
  }
  ASSERT_TRUE(qvtest::Exists(file));

  Progress progress;
  std::vector<std::atomic<DWORD>> tids(kThreads);
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i) workers.emplace_back(Worker, i, &progress, &tids[i]);

  // Every worker's first iteration runs with everything on; then a flip each time the
  // workers have done another share of their work.
  std::thread flipper([&] {
    for (int f = 1; f <= kFlips; ++f) {
      {
        std::unique_lock<std::mutex> lock(progress.mu);
        progress.cv.wait(lock, [&] {
          return progress.first_round == kThreads && progress.done >= static_cast<long>(kThreads) * kPerPhase * f;
        });
      }
      const Settings& s = cycle[f % cycle.size()];
      if (s.values.empty() && s.extra.empty()) registry_.Set("");
      else registry_.Tracing(s.values, s.extra);
      qvtest::AdvanceTick(30001);
      // Every few flips the day changes too (date and time records).
      if (f % 5 == 0) qvtest::SetLocalTime(2024, 3, 7 + f / 5, 23, 59, 59, 999);
      else qvtest::SetLocalTime(2024, 3, 7 + f / 5, 0, 0, f, f);
      std::lock_guard<std::mutex> lock(progress.mu);
      ++progress.flips;
      progress.cv.notify_all();
    }
  });
  for (std::thread& w : workers) w.join();
  flipper.join();

  trc3::Trace trace = ReadTrace(file);
  EXPECT_FALSE(trace.damaged) << "at " << trace.damaged_at;
  EXPECT_FALSE(trace.truncated) << "at " << trace.truncated_at;
  ASSERT_EQ(trace.headers.size(), 1u);
  EXPECT_TRUE(trace.headers[0].complete);

  std::map<DWORD, int> worker_of;
  for (int i = 0; i < kThreads; ++i) worker_of[tids[i].load()] = i;
  const DWORD main_tid = GetCurrentThreadId();

  // Every record is of a kind the scopes write, with the payload they write.
  long outer_enters = 0, messages = 0;
  std::map<DWORD, int> last_message, last_error;
  for (const trc3::Record& r : trace.records) {
    ASSERT_TRUE(worker_of.count(r.thread) || r.thread == main_tid) << "record of an unknown thread " << r.thread;
    switch (r.type) {
      case trc3::kEnter:
        EXPECT_TRUE(r.payload == "Stress.Outer" || r.payload == "Stress.Inner" || r.payload == "Stress.Start")
            << r.payload;
        outer_enters += r.payload == "Stress.Outer";
        break;
      case trc3::kLeave:
        EXPECT_TRUE(r.payload.empty());
        break;
      case trc3::kMessage: {
        if (r.payload == "x") break;
        int thread = -1;
        const int k = MessageIteration(r.payload, &thread);
        ASSERT_GE(k, 0) << "message " << r.payload;
        EXPECT_EQ(thread, worker_of[r.thread]) << "message of another thread: " << r.payload;
        // In order, and each once.
        auto it = last_message.find(r.thread);
        if (it != last_message.end()) EXPECT_GT(k, it->second) << r.payload;
        last_message[r.thread] = k;
        ++messages;
        break;
      }
      case trc3::kError: {
        int code = 0, used = 0;
        ASSERT_EQ(sscanf(r.payload.c_str(), "%d failed%n", &code, &used), 1) << r.payload;
        EXPECT_EQ(used, static_cast<int>(r.payload.size())) << r.payload;
        ASSERT_LT(code, 0) << r.payload;
        auto it = last_error.find(r.thread);
        if (it != last_error.end()) EXPECT_LT(code, it->second) << r.payload;
        last_error[r.thread] = code;
        break;
      }
      case trc3::kDate:
        EXPECT_TRUE(r.payload.size() == 8 && IsDigits(r.payload, 0, 2) && r.payload[2] == '/' && r.payload[5] == '/')
            << r.payload;
        break;
      case trc3::kTime:
        EXPECT_TRUE(r.payload.size() == 12 && IsDigits(r.payload, 0, 2) && r.payload[8] == '.' &&
                    IsDigits(r.payload, 9, 3))
            << r.payload;
        break;
      default:
        ADD_FAILURE() << "record of type " << trc3::TypeName(r.type) << " at " << r.offset;
    }
  }

  std::set<DWORD> seen;
  for (const trc3::ThreadView& v : trc3::ByThread(trace)) {
    seen.insert(v.thread);
    EXPECT_EQ(v.unmatched_leaves, 0u) << "thread " << v.thread;
    EXPECT_EQ(v.open_at_end, 0) << "thread " << v.thread;
    EXPECT_LE(v.max_depth, 2) << "thread " << v.thread;
  }
  // Each worker's first iteration was traced in full.
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(seen.count(tids[i].load())) << "worker " << i;
  // The flips took effect: some scopes and messages were not traced, some were.
  const long total = static_cast<long>(kThreads) * kIterations;
  EXPECT_GT(outer_enters, kThreads);
  EXPECT_LT(outer_enters, total);
  EXPECT_GT(messages, kThreads);
  EXPECT_LT(messages, outer_enters);
}

// The same, one thread at a time: a scope whose enter was written keeps its leave when a
// refresh inside it (a nested scope, as a native's library load opens) switches the
// enter and leave records off.
TEST_F(TraceStress, ScopeOpenedBeforeTracingWentOffStillWritesItsLeave) {
  const struct {
    const char* what;
    std::vector<std::string> after;
    std::string extra;
  } cases[] = {
      {"DoTrace 0", {"\"DoTrace\"=dword:00000000"}, ""},
      {"verbosity -1", {"\"DoTrace\"=dword:1", "\"DoLog\"=dword:1", "\"Verbosity\"=dword:ffffffff"}, ""},
      {"component filtered out",
       {"\"DoTrace\"=dword:1", "\"DoLog\"=dword:1"},
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n\"other\"=dword:1\r\n"},
      {"tracing key gone", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reload();
    qvtest::TempDir out;
    const std::string name = "\"FileName\"=\"" + out.File("t.trc3") + "\"";
    registry_.Tracing({"\"DoTrace\"=dword:00000001", name});
    {
      CTraceScope outer("Outer");
      std::vector<std::string> after = c.after;
      if (after.empty()) registry_.Set("");
      else after.push_back(name), registry_.Tracing(after, c.extra);
      qvtest::AdvanceTick(30001);
      CTraceScope inner("Inner");
    }
    trc3::Trace trace = ReadTrace(out.File("t.trc3"));
    std::vector<trc3::ThreadView> threads = trc3::ByThread(trace);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].enters, 1u);
    EXPECT_EQ(threads[0].leaves, 1u);
    EXPECT_EQ(threads[0].open_at_end, 0);
    Reload();  // closes the file before its directory goes
  }
}

}  // namespace
