// What the reader call gate adds to every reader call, as ratios measured in one run:
//   admission and leave / the loaded check alone (what a call paid before the gate)
//   admission and leave / the loaded check plus one uncontended atomic increment
//   admission and leave / the loaded check plus an increment and a decrement (two steps)
// and, with four threads calling at once, the gate against a shared count of calls in flight
// (an increment and a decrement on one cache line, the simple alternative).
// Run: qv_reader_gate_bench [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <atomic>

#include "ratio_reporter.h"
#include "reader/call_gate.h"

namespace {

// The check every reader call made before: a plain read of the library handle.
int g_library;
void* volatile g_module = &g_library;
struct alignas(64) Count {
  std::atomic<uint32_t> n{0};
} g_count;

void BM_LoadedCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_module != nullptr);
}

void BM_LoadedCheckAndOneAtomic(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_count.n.fetch_add(1, std::memory_order_seq_cst));
    benchmark::DoNotOptimize(g_module != nullptr);
  }
}

void BM_Gate(benchmark::State& state) {
  for (auto _ : state) {
    qv::reader::ReaderCall call;
    benchmark::DoNotOptimize(call.admitted());
  }
}

void BM_SharedCount(benchmark::State& state) {
  for (auto _ : state) {
    g_count.n.fetch_add(1, std::memory_order_seq_cst);
    benchmark::DoNotOptimize(g_module != nullptr);
    g_count.n.fetch_sub(1, std::memory_order_release);
  }
}

BENCHMARK(BM_LoadedCheck);
BENCHMARK(BM_LoadedCheckAndOneAtomic);
BENCHMARK(BM_Gate);
BENCHMARK(BM_SharedCount);
BENCHMARK(BM_Gate)->Threads(4)->UseRealTime();
BENCHMARK(BM_SharedCount)->Threads(4)->UseRealTime();

}  // namespace

using qvbench::PrintRatio;

int main(int argc, char** argv) {
  qv::reader::OpenGate();
  benchmark::Initialize(&argc, argv);
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\n");
  PrintRatio(reporter, "gate / loaded check", "BM_Gate", "BM_LoadedCheck");
  PrintRatio(reporter, "gate / loaded check + one atomic step", "BM_Gate", "BM_LoadedCheckAndOneAtomic", 1.5);
  PrintRatio(reporter, "gate / loaded check + two atomic steps", "BM_Gate", "BM_SharedCount");
  PrintRatio(reporter, "gate, 4 threads / shared count, 4 threads", "BM_Gate/real_time/threads:4",
             "BM_SharedCount/real_time/threads:4");
  return 0;
}
