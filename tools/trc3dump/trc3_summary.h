// What a support engineer asks of a trace first: per native (scope name), and per thread and
// native, how many calls, which error statuses, and how long each call took from its enter
// record to its leave record; which calls were still open when the file ended (the hung
// ones) and for how long; and the last errors written.
//
// Percentiles are nearest-rank: the p-th percentile of n sorted latencies is the one at rank
// ceil(p * n / 100), so every figure is a latency that was measured.
#ifndef QV_TOOLS_TRC3_SUMMARY_H
#define QV_TOOLS_TRC3_SUMMARY_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "trc3_timeline.h"

namespace trc3 {

struct Latency {
  size_t count = 0;  // scopes that were left and timed
  Millis median = 0, p90 = 0, p99 = 0, max = 0;
};

// Latency of the given durations (reordered in place).
Latency LatencyOf(std::vector<Millis>* durations);

struct SummaryRow {
  std::string_view native;           // the scope name
  uint32_t thread = 0;               // in Summary::by_thread rows
  size_t calls = 0;                  // enter records
  size_t open = 0;                   // of them still open at the end of the file
  std::map<int32_t, size_t> errors;  // error records inside these calls, by status code
  size_t errors_without_code = 0;    // error records whose payload has no code
  Latency latency;
};

struct OpenCall {
  size_t scope = 0;          // index in Timeline::scopes
  Millis open_for = -1;      // from its enter to the last time in the file; -1 untimed
};

struct Summary {
  std::vector<SummaryRow> by_native;  // by name
  std::vector<SummaryRow> by_thread;  // by lane (thread order of the timeline), then name
  std::vector<OpenCall> open;         // longest open first
  size_t errors_outside_scopes = 0;
};

Summary Summarise(const Timeline& timeline);

// "-5", "14", or "0x05BA000D" for codes outside +-65535 (statuses are tabled in hex).
std::string FormatStatus(int32_t code);

// The report trc3dump --summary prints: the file's extent and where reading stopped, the
// tables by native and by thread, the open calls, the last `last_errors` error records.
void PrintSummary(FILE* out, const Trace& trace, const Timeline& timeline, const Summary& summary,
                  size_t last_errors = 10);

}  // namespace trc3

#endif
