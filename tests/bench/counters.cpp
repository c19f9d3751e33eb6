/*
 * Replaces the malloc family and the pthread mutex lock functions with wrappers that find libc's
 * own through dlsym, add to relaxed atomic counters while one flag is up, and pass the call on.
 * StartCounting and StopCounting move that flag around the code being measured. System calls take
 * another path: a forked child installs a seccomp filter, its SIGSYS handler adds to a counter in
 * shared memory, and the parent reads the total after the child exits.
 */
#include "counters.h"

#include <dlfcn.h>
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_BENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_BENCH_SANITIZED 1
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};

}  // namespace

#if !defined(QV_BENCH_SANITIZED)

// ---- allocation and lock counting: the program's own definitions win over libc's ----------

namespace {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using AlignedAllocFn = void* (*)(size_t, size_t);
using LockFn = int (*)(pthread_mutex_t*);

MallocFn real_malloc;
FreeFn real_free;
CallocFn real_calloc;
ReallocFn real_realloc;
PosixMemalignFn real_posix_memalign;
AlignedAllocFn real_aligned_alloc;
LockFn real_lock;
LockFn real_trylock;

// dlsym may allocate while the real functions are being found: it gets bytes from here.
alignas(16) char g_boot[16384];
// Only grows: boot blocks are not reused, and free ignores them.
size_t g_boot_used = 0;
bool g_resolving = false;

void* BootAlloc(size_t n) {
  // Rounds up to a multiple of 16 so the next block stays aligned: 20 becomes 32, and 32 stays 32.
  n = (n + 15) & ~size_t{15};
  if (g_boot_used + n > sizeof g_boot) return nullptr;
  void* p = g_boot + g_boot_used;
  g_boot_used += n;
  return p;
}

bool FromBoot(void* p) { return p >= g_boot && p < g_boot + sizeof g_boot; }

void Resolve() {
  // real_malloc doubles as the mark that the lookup is finished, so it is assigned last.
  // g_resolving stops recursion when dlsym itself allocates and re-enters a wrapper.
  if (real_malloc || g_resolving) return;
  g_resolving = true;
  real_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  real_posix_memalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
  real_aligned_alloc = reinterpret_cast<AlignedAllocFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  real_lock = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  real_trylock = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
  real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  g_resolving = false;
}

inline void CountAllocation() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  if (!real_malloc) {
    // Returns before CountAllocation, so the lookup's own allocations stay out of the count.
    if (g_resolving) return BootAlloc(n);
    Resolve();
  }
  CountAllocation();
  return real_malloc(n);
}

void* calloc(size_t count, size_t size) {
  if (!real_calloc) {
    if (g_resolving) return BootAlloc(count * size);  // static storage: already zero
    Resolve();
  }
  CountAllocation();
  return real_calloc(count, size);
}

void* realloc(void* p, size_t n) {
  if (!real_realloc) Resolve();
  CountAllocation();
  if (FromBoot(p)) {
    void* q = real_malloc(n);
    // Block sizes are not recorded, so the copy is bounded by the distance to the end of the
    // buffer: a block at offset 16000 leaves room for 384 bytes.
    const size_t room = static_cast<size_t>(g_boot + sizeof g_boot - static_cast<char*>(p));
    if (q) memcpy(q, p, n < room ? n : room);
    return q;
  }
  return real_realloc(p, n);
}

void free(void* p) {
  // Boot bytes belong to no heap, so libc's free must not get them.
  if (!p || FromBoot(p)) return;
  if (!real_free) Resolve();
  real_free(p);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (!real_posix_memalign) Resolve();
  CountAllocation();
  return real_posix_memalign(out, alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
  if (!real_aligned_alloc) Resolve();
  CountAllocation();
  return real_aligned_alloc(alignment, n);
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  if (!real_lock) Resolve();
  if (g_counting.load(std::memory_order_relaxed)) g_locks.fetch_add(1, std::memory_order_relaxed);
  return real_lock(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (!real_trylock) Resolve();
  // Counted before the attempt, so a trylock that finds the mutex busy counts too.
  if (g_counting.load(std::memory_order_relaxed)) g_locks.fetch_add(1, std::memory_order_relaxed);
  return real_trylock(m);
}

}  // extern "C"

#endif  // !QV_BENCH_SANITIZED

// ---- system calls -------------------------------------------------------------------------

namespace {

std::atomic<long>* g_trapped = nullptr;  // shared with the parent

void OnSigsys(int, siginfo_t*, void* context) {
  g_trapped->fetch_add(1, std::memory_order_relaxed);
  // The call is not made; it fails as an unknown one would.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

bool TrapEverySystemCall() {
  // The architecture is checked first because call numbers differ between architectures. Jump
  // offsets count the instructions skipped: a match on rt_sigreturn skips 3, over two tests and
  // the trap, to land on ALLOW. That call has to pass because the SIGSYS handler returns through
  // it.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without this an unprivileged process may not install a filter.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

}  // namespace

namespace qvbench {

bool CountersAvailable() {
#if defined(QV_BENCH_SANITIZED)
  return false;
#else
  return true;
#endif
}

void StartCounting() {
  g_allocations = 0;
  g_locks = 0;
  g_counting = true;
}

Counts StopCounting() {
  // Lowered before the totals are read, so calls made afterwards add nothing.
  g_counting = false;
  Counts c;
  c.allocations = g_allocations.load();
  c.locks = g_locks.load();
  return c;
}

long CountSystemCalls(const std::function<void()>& work) {
  // MAP_SHARED makes the child's additions visible here; a private mapping would be copied on
  // write at the fork.
  void* shared = mmap(nullptr, sizeof(std::atomic<long>) * 2, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return -1;
  auto* slots = new (shared) std::atomic<long>[2];
  slots[0] = 0;  // system calls
  slots[1] = 0;  // 1 once the filter is in place
  const pid_t child = fork();
  if (child < 0) {
    munmap(shared, sizeof(std::atomic<long>) * 2);
    return -1;
  }
  if (child == 0) {
    g_trapped = &slots[0];
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSigsys;
    // SA_NODEFER keeps SIGSYS unblocked inside the handler: a trap while it is blocked would kill
    // the child.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    if (sigaction(SIGSYS, &sa, nullptr) != 0 || !TrapEverySystemCall()) _exit(2);
    slots[1] = 1;
    work();
    // Ends the child directly, since exit handlers and stdio flushing could make calls that would
    // be counted.
    syscall(__NR_exit_group, 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal, a setup failure (status 2) or an unset slots[1] gives -1, which
  // keeps failure apart from a true count of 0.
  const long counted = (WIFEXITED(status) && WEXITSTATUS(status) == 0 && slots[1] == 1) ? slots[0].load() : -1;
  munmap(shared, sizeof(std::atomic<long>) * 2);
  return counted;
}

}  // namespace qvbench
