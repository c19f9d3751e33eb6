// Counters for what a code path costs besides time, for benchmark programs (not sanitized
// builds, whose run-times own malloc and the mutexes):
//   allocations  every malloc, calloc, realloc, aligned allocation of the process, counted
//                by replacements of those functions in the program itself;
//   locks        every pthread_mutex_lock / trylock (critical sections, std::mutex);
//   system calls every system call of a forked child, trapped by a seccomp filter and
//                counted in memory shared with the parent.
// Allocations and locks are counted only between Start() and Stop(), on any thread.
#ifndef QV_TESTS_BENCH_COUNTERS_H
#define QV_TESTS_BENCH_COUNTERS_H

#include <functional>

namespace qvbench {

struct Counts {
  long allocations = 0;
  long locks = 0;
};

// False in a sanitized build, where nothing is counted.
bool CountersAvailable();

void StartCounting();
Counts StopCounting();

// Runs work() in a forked child whose every system call is trapped (and fails with ENOSYS)
// and counted; exit, exit_group and rt_sigreturn pass. Returns the count, or -1 when the
// child could not be set up. work() should not need a system call to get on: what it would
// have done is counted, not done.
long CountSystemCalls(const std::function<void()>& work);

}  // namespace qvbench

#endif
