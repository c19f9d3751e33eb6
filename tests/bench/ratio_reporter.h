// The console reporter of the Google Benchmark programs, keeping each benchmark's real time
// per iteration for the ratios printed at the end: with --benchmark_repetitions the median of
// the repetitions (run interleaved with --benchmark_enable_random_interleaving, so a slow
// spell of a noisy machine falls on every benchmark alike).
#ifndef QV_TESTS_BENCH_RATIO_REPORTER_H
#define QV_TESTS_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: a reporter given to RunSpecifiedBenchmarks does not read --benchmark_color.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      std::vector<double>& s = samples_[r.benchmark_name()];
      s.push_back(r.GetAdjustedRealTime());
      std::vector<double> sorted = s;
      std::sort(sorted.begin(), sorted.end());
      const size_t m = sorted.size() / 2;
      times[r.benchmark_name()] = sorted.size() % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median time per iteration of each benchmark, by name.
  std::map<std::string, double> times;

 private:
  std::map<std::string, std::vector<double>> samples_;
};

// Prints a / b of two benchmarks' times, and whether it is at most goal (when goal > 0).
inline void PrintRatio(const RatioReporter& r, const char* what, const char* a, const char* b, double goal = 0) {
  auto ia = r.times.find(a), ib = r.times.find(b);
  if (ia == r.times.end() || ib == r.times.end() || ib->second <= 0) return;
  const double ratio = ia->second / ib->second;
  if (goal > 0)
    printf("ratio %-52s %8.2f   <=%.2f %s\n", what, ratio, goal, ratio <= goal ? "met" : "MISSED");
  else
    printf("ratio %-52s %8.2f\n", what, ratio);
}

}  // namespace qvbench

#endif
