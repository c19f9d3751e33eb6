// trc3dump: prints a .trc3 trace file: its header(s), then every record deciphered, with
// each thread's scopes indented by their nesting and the time of the latest time record.
//
//   trc3dump [--key "k0 k1 k2 k3 iv0 iv1"] [--by-thread] [--summary] FILE
//
// --key      the key the module used: the registry value "TraceKey" of the tracing key
//            (six hexadecimal words); without it, the built-in key
// --by-thread  the records of each thread together instead of in file order
// --summary  only the counts per thread
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "trc3_reader.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: trc3dump [--key \"k0 k1 k2 k3 iv0 iv1\"] [--by-thread] [--summary] FILE\n");
  return 2;
}

// Payload text with control bytes shown as \xNN, so a damaged payload cannot upset the terminal.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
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
  bool by_thread = false, summary = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      if (!QVTraceNS::ParseTraceKey(argv[++i], &key)) {
        fprintf(stderr, "trc3dump: --key takes six hexadecimal words\n");
        return 2;
      }
    } else if (strcmp(argv[i], "--by-thread") == 0) {
      by_thread = true;
    } else if (strcmp(argv[i], "--summary") == 0) {
      summary = true;
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();
  trc3::Trace trace;
  if (!trc3::ReadFile(path, key, &trace)) {
    fprintf(stderr, "trc3dump: cannot read %s\n", path);
    return 1;
  }
  for (const trc3::Header& h : trace.headers) {
    printf("==== header at offset %zu%s ====\n", h.offset, h.complete ? "" : " (cut short)");
    for (const std::string& line : h.lines) printf("%s\n", Printable(line).c_str());
  }
  std::vector<trc3::ThreadView> views = trc3::ByThread(trace);
  if (summary) {
    printf("%10s %8s %8s %8s %8s %6s %6s\n", "thread", "enters", "leaves", "messages", "errors", "depth", "open");
    for (const auto& v : views)
      printf("%10u %8zu %8zu %8zu %8zu %6d %6d\n", v.thread, v.enters, v.leaves, v.messages, v.errors, v.max_depth, v.open_at_end);
  } else if (by_thread) {
    for (const auto& v : views) {
      printf("==== thread %u: %zu scopes, %zu messages, %zu errors ====\n", v.thread, v.enters, v.messages, v.errors);
      for (const auto& e : v.events) PrintEvent(*e.record, e.depth);
    }
  } else {
    // File order: take each record's depth from its thread's view.
    std::map<const trc3::Record*, int> at;
    for (const auto& v : views)
      for (const auto& e : v.events) at[e.record] = e.depth;
    for (const trc3::Record& r : trace.records) PrintEvent(r, at[&r]);
  }
  printf("%zu records, %zu threads\n", trace.records.size(), views.size());
  if (trace.truncated) printf("the file ends inside a record or header at offset %zu\n", trace.truncated_at);
  if (trace.damaged) printf("unreadable bytes at offset %zu; reading stopped there\n", trace.damaged_at);
  return 0;
}
