// A process that plays a loaded module for the process tests. Its one static object loads
// and unloads the tracing objects as the module's does; the registry (QV_REGISTRY) says
// where the records go.
//
//   qv_trace_child scopes N     N scopes, each with a message, then exit
//   qv_trace_child scopes-pause N
//                               N scopes, then "paused" and a newline on stdout; once a
//                               line arrives on stdin N more (their messages count on)
//   qv_trace_child exit-tracing a second thread traces without pause; the main thread
//                               returns once that thread has written some scopes, so the
//                               process ends (and the unload runs) while it traces
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "trace/state.h"
#include "trace/trace.h"

namespace {

class Lifetime {
 public:
  Lifetime() { QVTraceNS::TraceState().Load(); }
  ~Lifetime() { QVTraceNS::TraceState().Unload(); }
};

Lifetime g_lifetime;

std::mutex g_mu;
std::condition_variable g_cv;
long g_scopes = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "scopes") == 0) {
    long n = strtol(argv[2], nullptr, 10);
    for (long i = 0; i < n; ++i) {
      QVTraceNS::CTraceScope scope("ChildScope");
      scope.Message("scope %d", static_cast<int>(i));
    }
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "scopes-pause") == 0) {
    long n = strtol(argv[2], nullptr, 10);
    for (long i = 0; i < 2 * n; ++i) {
      if (i == n) {
        printf("paused\n");
        fflush(stdout);
        char line[16];
        if (!fgets(line, sizeof line, stdin)) return 3;
      }
      QVTraceNS::CTraceScope scope("ChildScope");
      scope.Message("scope %d", static_cast<int>(i));
    }
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "exit-tracing") == 0) {
    std::thread([] {
      for (;;) {
        {
          QVTraceNS::CTraceScope scope("Busy");
          scope.Message("still here");
          scope.Error("error", -1);
        }
        std::lock_guard<std::mutex> lock(g_mu);
        ++g_scopes;
        g_cv.notify_all();
      }
    }).detach();
    std::unique_lock<std::mutex> lock(g_mu);
    g_cv.wait(lock, [] { return g_scopes >= 200; });
    return 0;  // exit() runs the static destructors while the thread goes on tracing
  }
  fprintf(stderr, "usage: qv_trace_child scopes N | scopes-pause N | exit-tracing\n");
  return 2;
}
