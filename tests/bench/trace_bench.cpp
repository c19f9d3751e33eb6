// What a trace scope costs, as ratios measured in one run (no bare times):
//   scope with tracing off / empty function call
//   scope with tracing off / one GetTickCount
//   scope with a file sink / raw write() of the same two records (enter and leave)
// and, counted rather than timed, what one scope costs besides time with tracing off and with
// a file sink: allocations, locks taken, system calls (counters.h).
// Run: qv_trace_bench [--benchmark_min_time=...]
//      qv_trace_bench --check   counts only; fails unless a scope with tracing off makes no
//                               allocation, takes no lock and makes no system call.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "pal/pal.h"
#include "trace/record.h"
#include "trace/state.h"
#include "trace/trace.h"
#include "counters.h"

namespace {

std::string g_dir;

void WriteRegistry(bool trace) {
  std::string reg = g_dir + "/registry.reg";
  FILE* f = fopen(reg.c_str(), "wb");
  fprintf(f, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n");
  fprintf(f, "\"DoTrace\"=dword:%08x\r\n\"FileName\"=\"%s/bench.trc3\"\r\n", trace ? 1 : 0, g_dir.c_str());
  fclose(f);
  setenv("QV_REGISTRY", reg.c_str(), 1);
  QVTraceNS::TraceState().Reset();
}

__attribute__((noinline)) void EmptyCall() { benchmark::ClobberMemory(); }

void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) EmptyCall();
}

void BM_GetTickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}

void BM_ScopeTracingOff(benchmark::State& state) {
  WriteRegistry(false);
  { QVTraceNS::CTraceScope warm("Warm"); }  // the first open reads the registry
  for (auto _ : state) {
    QVTraceNS::CTraceScope scope("QvfpddGetStatus");
    benchmark::ClobberMemory();
  }
}

void BM_ScopeFileSink(benchmark::State& state) {
  WriteRegistry(true);
  { QVTraceNS::CTraceScope warm("Warm"); }  // chooses the sink, opens the file, writes the header
  for (auto _ : state) {
    QVTraceNS::CTraceScope scope("QvfpddGetStatus");
    benchmark::ClobberMemory();
  }
  QVTraceNS::TraceState().Reset();
}

void BM_RawWrite(benchmark::State& state) {
  std::string path = g_dir + "/raw.bin";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  uint8_t enter[QVTraceNS::RecordBufferSize(15)];
  size_t enter_size = QVTraceNS::BuildTraceRecord(enter, QVTraceNS::kEnterRecord, "QvfpddGetStatus");
  uint8_t leave[QVTraceNS::RecordBufferSize(0)];
  size_t leave_size = QVTraceNS::BuildTraceRecord(leave, QVTraceNS::kLeaveRecord, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(fd, enter, enter_size));
    benchmark::DoNotOptimize(write(fd, leave, leave_size));
  }
  close(fd);
}

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_GetTickCount);
BENCHMARK(BM_ScopeTracingOff);
BENCHMARK(BM_ScopeFileSink);
BENCHMARK(BM_RawWrite);

using qvbench::RatioReporter;

using qvbench::PrintRatio;

struct PerScope {
  double allocations, locks, system_calls;
};

// Counts n scopes after a first one (which reads the registry and, with a sink, opens the file).
PerScope CountScopes(bool trace, int n) {
  WriteRegistry(trace);
  { QVTraceNS::CTraceScope warm("Warm"); }
  auto scopes = [n] {
    for (int i = 0; i < n; ++i) {
      QVTraceNS::CTraceScope scope("QvfpddGetStatus");
      benchmark::ClobberMemory();
    }
  };
  qvbench::StartCounting();
  scopes();
  const qvbench::Counts c = qvbench::StopCounting();
  const long calls = qvbench::CountSystemCalls(scopes);
  QVTraceNS::TraceState().Reset();
  return PerScope{static_cast<double>(c.allocations) / n, static_cast<double>(c.locks) / n,
                  calls < 0 ? -1.0 : static_cast<double>(calls) / n};
}

// The counters see what they are meant to see: one allocation, one lock, one system call.
bool CountersWork() {
  qvbench::StartCounting();
  void* volatile p = malloc(24);
  free(p);
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&m);
  pthread_mutex_unlock(&m);
  const qvbench::Counts c = qvbench::StopCounting();
  const long calls = qvbench::CountSystemCalls([] { benchmark::DoNotOptimize(getppid()); });
  return c.allocations == 1 && c.locks == 1 && calls == 1;
}

// Prints the counts; false when a scope with tracing off allocated, locked or called the system.
bool ReportCounts(int n) {
  if (!qvbench::CountersAvailable()) {
    printf("counters: not available in a sanitized build\n");
    return true;
  }
  if (!CountersWork()) {
    printf("counters: a known allocation, lock or system call was not counted\n");
    return false;
  }
  const PerScope off = CountScopes(false, n);
  const PerScope on = CountScopes(true, n);
  printf("counts per scope, tracing off:  allocations %.3f, locks %.3f, system calls %.3f (%d scopes)\n",
         off.allocations, off.locks, off.system_calls, n);
  printf("counts per scope, file sink:    allocations %.3f, locks %.3f, system calls %.3f (%d scopes)\n",
         on.allocations, on.locks, on.system_calls, n);
  return off.allocations == 0 && off.locks == 0 && off.system_calls == 0;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qvtrace-bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  QVTraceNS::TraceState().Load();
  bool check_only = false;
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--check") == 0) check_only = true;
  if (check_only) {
    const bool clean = ReportCounts(10000);
    QVTraceNS::TraceState().Unload();
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (system(cmd.c_str()) != 0) return 1;
    printf("%s\n", clean ? "tracing off: no allocation, no lock, no system call" : "tracing off: NOT FREE");
    return clean ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\n");
  PrintRatio(reporter, "scope, tracing off / empty call", "BM_ScopeTracingOff", "BM_EmptyCall");
  PrintRatio(reporter, "scope, tracing off / GetTickCount", "BM_ScopeTracingOff", "BM_GetTickCount", 2.0);
  PrintRatio(reporter, "scope, file sink / raw write of its records", "BM_ScopeFileSink", "BM_RawWrite", 1.5);
  const bool clean = ReportCounts(100000);
  QVTraceNS::TraceState().Unload();
  std::string cmd = "rm -rf '" + g_dir + "'";
  if (system(cmd.c_str()) != 0) return 1;
  return clean ? 0 : 1;
}
