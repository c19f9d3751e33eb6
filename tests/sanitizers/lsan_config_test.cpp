// Proves the leak checking of sanitized test runs is set up as intended: a block lost
// inside a function named like the JVM's allocator (os::malloc) is suppressed, and a block
// lost anywhere else is still reported. ctest runs "jvm" expecting success and "ours"
// expecting LeakSanitizer to fail the run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace os {
// Same qualified name as the JVM's allocation entry point.
__attribute__((noinline)) void* malloc(size_t size) { return ::malloc(size); }
}  // namespace os

namespace {

void* volatile g_sink;

__attribute__((noinline)) void LoseThroughJvmAllocator() {
  g_sink = os::malloc(64);
  g_sink = nullptr;
}

__attribute__((noinline)) void LoseOurOwn() {
  g_sink = ::malloc(64);
  g_sink = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (strcmp(argv[1], "jvm") == 0) LoseThroughJvmAllocator();
  else if (strcmp(argv[1], "ours") == 0) LoseOurOwn();
  else return 2;
  return 0;
}
