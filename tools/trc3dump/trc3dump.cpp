// trc3dump: prints a .trc3 trace file: its header(s), then every record deciphered, with
// each thread's scopes indented by their nesting and the time of the latest time record.
//
//   trc3dump [--key "k0 k1 k2 k3 iv0 iv1"] [--by-thread | --summary | --count] [--html OUT.html] FILE
//
// --key        the key the module used: the registry value "TraceKey" of the tracing key
//              (six hexadecimal words); without it, the built-in key
// --by-thread  the records of each thread together instead of in file order
// --summary    no records: counts per thread, then calls, errors by status and latency per
//              native and per thread, the calls still open at the end, the last errors
// --count      no records: only the closing lines (the file read and deciphered)
// --html OUT   also writes a page with a timeline of the calls, one lane per thread, and the
//              latency tables; without --summary or --by-thread no records are printed
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <unordered_set>

#include "trc3_html.h"
#include "trc3_reader.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: trc3dump [--key \"k0 k1 k2 k3 iv0 iv1\"] [--by-thread | --summary | --count] [--html OUT.html] FILE\n");
  return 2;
}

using trc3::Printable;

// The file name without its directory, as the page's title.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteWhole(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fclose(f) == 0 && ok;
  return ok;
}

void PrintEvent(const trc3::Record& r, int depth) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  const char* time = r.time.empty() ? "--:--:--.---" : r.time.c_str();
  switch (r.type) {
    case trc3::kEnter: printf("%s %10u %s> %s\n", time, r.thread, indent.c_str(), Printable(r.payload).c_str()); break;
    case trc3::kLeave: printf("%s %10u %s<\n", time, r.thread, indent.c_str()); break;
    case trc3::kMessage: printf("%s %10u %s  %s\n", time, r.thread, indent.c_str(), Printable(r.payload).c_str()); break;
    case trc3::kError: printf("%s %10u %s  ERROR %s\n", time, r.thread, indent.c_str(), Printable(r.payload).c_str()); break;
    case trc3::kDate: printf("%s %10u %s  (date %s)\n", time, r.thread, indent.c_str(), Printable(r.payload).c_str()); break;
    case trc3::kTime: printf("%s %10u %s  (time)\n", time, r.thread, indent.c_str()); break;
    case trc3::kContinuation:
      printf("---- continued %s by thread %u ----\n", Printable(r.payload).c_str(), r.thread);
      break;
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  trc3::Key key = QVTraceNS::DefaultTraceKey();
  bool by_thread = false, summary = false, count = false;
  const char* html = nullptr;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      if (!QVTraceNS::ParseTraceKey(argv[++i], &key)) {
        fprintf(stderr, "trc3dump: --key takes six hexadecimal words\n");
        return 2;
      }
    } else if (strcmp(argv[i], "--html") == 0 && i + 1 < argc) {
      html = argv[++i];
    } else if (strcmp(argv[i], "--by-thread") == 0) {
      by_thread = true;
    } else if (strcmp(argv[i], "--summary") == 0) {
      summary = true;
    } else if (strcmp(argv[i], "--count") == 0) {
      count = true;
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr || by_thread + summary + count > 1) return Usage();
  trc3::Trace trace;
  if (!trc3::ReadFile(path, key, &trace)) {
    fprintf(stderr, "trc3dump: cannot read %s\n", path);
    return 1;
  }
  const bool records = !count && !summary && (by_thread || html == nullptr);
  if (!count) {
    for (const trc3::Header& h : trace.headers) {
      printf("==== header at offset %zu%s ====\n", h.offset, h.complete ? "" : " (cut short)");
      for (const std::string& line : h.lines) printf("%s\n", Printable(line).c_str());
    }
  }
  // --count decodes and nothing more.
  std::vector<trc3::ThreadView> views;
  if (!count) views = trc3::ByThread(trace);
  if (summary) {
    printf("==== records per thread ====\n");
    printf("%10s %8s %8s %8s %8s %6s %6s\n", "thread", "enters", "leaves", "messages", "errors", "depth", "open");
    for (const auto& v : views)
      printf("%10u %8zu %8zu %8zu %8zu %6d %6d\n", v.thread, v.enters, v.leaves, v.messages, v.errors, v.max_depth, v.open_at_end);
  } else if (records && by_thread) {
    for (const auto& v : views) {
      printf("==== thread %u: %zu scopes, %zu messages, %zu errors ====\n", v.thread, v.enters, v.messages, v.errors);
      for (const auto& e : v.events) PrintEvent(*e.record, e.depth);
    }
  } else if (records) {
    // File order: take each record's depth from its thread's view.
    std::map<const trc3::Record*, int> at;
    for (const auto& v : views)
      for (const auto& e : v.events) at[e.record] = e.depth;
    for (const trc3::Record& r : trace.records) PrintEvent(r, at[&r]);
  }
  int status = 0;
  if (summary || html != nullptr) {
    const trc3::Timeline timeline = trc3::BuildTimeline(trace);
    const trc3::Summary sums = trc3::Summarise(timeline);
    if (summary) {
      printf("\n");
      trc3::PrintSummary(stdout, trace, timeline, sums);
      printf("\n");
    }
    if (html != nullptr) {
      if (WriteWhole(html, trc3::HtmlPage(trace, timeline, sums, BaseName(path)))) {
        printf("wrote %s: %zu lanes, %zu bars\n", html, timeline.lanes.size(), timeline.scopes.size());
      } else {
        fprintf(stderr, "trc3dump: cannot write %s\n", html);
        status = 1;
      }
    }
  }
  size_t threads = views.size();
  if (count) {
    std::unordered_set<uint32_t> ids;
    for (const trc3::Record& r : trace.records) ids.insert(r.thread);
    threads = ids.size();
  }
  printf("%zu records, %zu threads\n", trace.records.size(), threads);
  if (trace.truncated) printf("the file ends inside a record or header at offset %zu\n", trace.truncated_at);
  if (trace.damaged) printf("unreadable bytes at offset %zu; reading stopped there\n", trace.damaged_at);
  return status;
}
