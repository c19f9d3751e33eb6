// Identification's threads when memory runs out in them: the program replaces operator new
// so that allocations fail on every thread but the test's own, which is where the library's
// search threads allocate their records and views. The failure must come back to the caller
// as std::bad_alloc from the call (not end the process from a thread), with every thread
// joined, and the next call must work as before.
#include <stdlib.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/qvmx_api.h"
#include "fingersynth.h"
#include "qvmx_control.h"
#include "qvmx_kit.h"

namespace {
std::atomic<bool> g_fail_other_threads{false};
std::thread::id g_test_thread;
}  // namespace

void* operator new(size_t size) {
  if (g_fail_other_threads.load() && std::this_thread::get_id() != g_test_thread) throw std::bad_alloc();
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// gcc sees free() on what new returned; here new is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kAnsi = QVMX_FMD_ANSI_378;
constexpr uint32_t kW = 320, kH = 400;

Bytes Template(uint64_t finger, uint64_t impression) {
  Bytes image = fingersynth::Generate(finger, impression, kW, kH);
  Bytes out(1562);
  uint32_t size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(qvmx_create_fmd_from_raw(image.data(), static_cast<uint32_t>(image.size()), kW, kH, 500, 1, 0, kAnsi,
                                     out.data(), &size),
            QVMX_OK);
  out.resize(size);
  return out;
}

TEST(IdentifyThreads, MemoryRunningOutInASearchThreadReachesTheCallerAsBadAlloc) {
  g_test_thread = std::this_thread::get_id();
  std::vector<Bytes> distinct;
  for (uint64_t f = 0; f < 8; ++f) distinct.push_back(Template(300 + f, 0));
  const Bytes probe = Template(303, 1);
  std::vector<const uint8_t*> gallery;
  std::vector<uint32_t> lengths;
  for (size_t i = 0; i < 200; ++i) {
    gallery.push_back(distinct[i % distinct.size()].data());
    lengths.push_back(static_cast<uint32_t>(distinct[i % distinct.size()].size()));
  }
  auto identify = [&](uint32_t* count, qvmx_candidate* out) {
    return qvmx_identify(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 0, kAnsi,
                         static_cast<uint32_t>(gallery.size()), gallery.data(), lengths.data(), 200, count, out);
  };
  qvmx_ctl_identify_threads(4);
  qvmx_candidate c[4];
  uint32_t count = 4;
  g_fail_other_threads = true;
  EXPECT_THROW(identify(&count, c), std::bad_alloc);
  g_fail_other_threads = false;
  EXPECT_EQ(count, 4u);  // left as it was

  count = 4;
  ASSERT_EQ(identify(&count, c), QVMX_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(c[0].fmd_index, 3u);  // the mate's first copy, then the next ones
  EXPECT_EQ(c[1].fmd_index, 11u);
  qvmx_ctl_identify_threads(0);
}

}  // namespace
