// What trc3dump --summary costs against decoding the same trace without printing anything
// (trc3dump --count), as a ratio measured in one run:
//   summary of a 1,000,000-record trace / decoding it        goal: under 2
// Both read the file and decipher every payload; the summary then builds the per-thread view
// and the timeline, the latency figures and prints its report (to /dev/null here).
// Run: qv_tracetool_bench [--records=N] [--benchmark_...]
//      qv_tracetool_bench --check   a small trace, summarised once; fails unless the counts
//                                   are those written
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "trace/cipher.h"
#include "trc3_file_builder.h"
#include "trc3_reader.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

namespace {

std::string g_path;

void Add(std::string* out, uint32_t thread, char type, const std::string& text) {
  *out += qvtest::FileBuilder::RecordBytes(thread, type, text);
}

struct Written {
  size_t records = 0, calls = 0, errors = 0;
};

// A trace as eight reader threads write it: each call a time record, its enter, now and then
// a message or an error, a time record and its leave; one date record a day.
Written WriteTrace(const std::string& path, size_t records) {
  static const char* const kNatives[] = {"QvfpddCapture", "QvfpddGetStatus", "QvfpddGetParameter", "QvfpddOpen",
                                         "QvfpddGetStreamImage", "QvfpddClose"};
  std::string bytes =
      "trace3\r\nCompiled: Mar  7 2024 10:00:00\r\nOS: UNKNOWN OS(Major:6 Minor:1)\r\nServicePack: Linux\r\n"
      "Machine name: BENCH\r\nTrace Ver: 3.0.1\r\nFileVersion: UNKNOWN\r\nNo Kovirel products found\r\n"
      "installation: NETWORK\r\n03/07/2024 00:00:00.000\r\n.\r\n";
  Written w;
  uint64_t ms = 0, rng = 12345;
  Add(&bytes, 100, 't', "03/07/24");
  ++w.records;
  char text[16];
  while (w.records + 6 <= records) {
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t thread = 100 + static_cast<uint32_t>((rng >> 33) % 8);
    const uint64_t tod = ms % 86400000;
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(tod / 3600000), static_cast<int>(tod / 60000 % 60),
             static_cast<int>(tod / 1000 % 60), static_cast<int>(tod % 1000));
    Add(&bytes, thread, 'T', text);
    Add(&bytes, thread, '>', kNatives[(rng >> 40) % 6]);
    w.records += 2;
    ++w.calls;
    if ((rng >> 20) % 4 == 0) {
      Add(&bytes, thread, 'U', "Cannot get address qvfpdd_led_ctrl");
      ++w.records;
    } else if ((rng >> 20) % 10 == 1) {
      Add(&bytes, thread, 'E', "-5 the reader did not answer");
      ++w.records;
      ++w.errors;
    }
    ms += 1 + (rng >> 50) % 40;
    const uint64_t tod2 = ms % 86400000;
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(tod2 / 3600000), static_cast<int>(tod2 / 60000 % 60),
             static_cast<int>(tod2 / 1000 % 60), static_cast<int>(tod2 % 1000));
    Add(&bytes, thread, 'T', text);
    Add(&bytes, thread, '<', "");
    w.records += 2;
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    if (f) fclose(f);
    return Written{};
  }
  fclose(f);
  return w;
}

trc3::Trace Decode() {
  trc3::Trace t;
  if (!trc3::ReadFile(g_path, QVTraceNS::DefaultTraceKey(), &t)) abort();
  return t;
}

// What trc3dump --summary does after decoding; returns the number of calls summarised.
size_t Summary(const trc3::Trace& t, FILE* out) {
  const std::vector<trc3::ThreadView> views = trc3::ByThread(t);
  benchmark::DoNotOptimize(views.data());
  const trc3::Timeline tl = trc3::BuildTimeline(t);
  const trc3::Summary sum = trc3::Summarise(tl);
  trc3::PrintSummary(out, t, tl, sum);
  return tl.scopes.size();
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    trc3::Trace t = Decode();
    benchmark::DoNotOptimize(t.records.data());
  }
}

void BM_Summary(benchmark::State& state) {
  FILE* null = fopen("/dev/null", "w");
  for (auto _ : state) {
    trc3::Trace t = Decode();
    benchmark::DoNotOptimize(Summary(t, null));
  }
  fclose(null);
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qvtracetool-bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_path = std::string(tmpl) + "/bench.trc3";
  size_t records = 1000000;
  bool check = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--check") == 0) check = true;
    else if (strncmp(argv[i], "--records=", 10) == 0) records = strtoul(argv[i] + 10, nullptr, 10);
    else args.push_back(argv[i]);
  }
  int status = 0;
  const Written w = WriteTrace(g_path, check ? 20000 : records);
  if (w.records == 0) {
    status = 1;
  } else if (check) {
    const trc3::Trace t = Decode();
    FILE* null = fopen("/dev/null", "w");
    const size_t calls = Summary(t, null);
    fclose(null);
    const trc3::Timeline tl = trc3::BuildTimeline(t);
    const bool ok = t.records.size() == w.records && calls == w.calls && tl.errors.size() == w.errors && tl.open_scopes == 0 &&
                    !t.truncated && !t.damaged;
    printf("summary of %zu records: %zu calls, %zu errors (%s)\n", t.records.size(), calls, tl.errors.size(),
           ok ? "as written" : "NOT AS WRITTEN");
    status = ok ? 0 : 1;
  } else {
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto d = reporter.times.find("BM_Decode"), s = reporter.times.find("BM_Summary");
    if (d != reporter.times.end() && s != reporter.times.end() && d->second > 0) {
      const double ratio = s->second / d->second;
      printf("\nratio %-48s %8.2f   <2.00 %s\n", ("summary / decoding, " + std::to_string(w.records) + " records").c_str(), ratio,
             ratio < 2.0 ? "met" : "MISSED");
    }
  }
  unlink(g_path.c_str());
  rmdir(tmpl);
  return status;
}
