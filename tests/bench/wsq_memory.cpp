// Peak heap of a WSQ decode and encode through the processing library's calls, above their
// input and output: every operator new of the process (the library's buffers are vectors) is
// counted with its size while a call runs, and the peak of the bytes held is compared with
// the image's pixels.
//   qv_wsq_memory FILE.wsq       prints bytes per pixel and whether the goal (8) is met
// Sanitized builds own malloc: they count nothing (the program says so and stops).
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "kit/qvmx_api.h"

namespace {

std::atomic<long long> g_held{0}, g_peak{0};
std::atomic<bool> g_counting{false};
constexpr size_t kHeader = 16;

void* Take(size_t n) {
  auto* p = static_cast<unsigned char*>(malloc(n + kHeader));
  if (!p) return nullptr;
  memcpy(p, &n, sizeof n);
  if (g_counting) {
    const long long now = g_held += static_cast<long long>(n);
    long long peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p + kHeader;
}

void Give(void* q) {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  size_t n;
  memcpy(&n, p, sizeof n);
  if (g_counting) g_held -= static_cast<long long>(n);
  free(p);
}

void Start() {
  g_held = 0;
  g_peak = 0;
  g_counting = true;
}
long long Stop() {
  g_counting = false;
  return g_peak;
}

std::vector<unsigned char> ReadFile(const char* path) {
  std::vector<unsigned char> out;
  FILE* f = fopen(path, "rb");
  if (!f) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

}  // namespace

// Every allocation of the program and the libraries it loads goes through these (operator new
// of libqvmx.so binds to the program's).
void* operator new(size_t n) {
  void* p = Take(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  printf("sanitized build: nothing counted\n");
  return 0;
#endif
  if (argc != 2) {
    fprintf(stderr, "usage: qv_wsq_memory FILE.wsq\n");
    return 2;
  }
  std::vector<unsigned char> wsq = ReadFile(argv[1]);
  uint32_t w = 0, h = 0, res = 0, bpp = 0;
  if (wsq.empty() || qvmx_expand_raw(wsq.data(), static_cast<uint32_t>(wsq.size()), 0, &w, &h, &res, &bpp) != 0) {
    fprintf(stderr, "cannot decode %s\n", argv[1]);
    return 1;
  }
  const double pixels = static_cast<double>(w) * h;
  uint32_t size = 0;
  qvmx_get_processed_data(nullptr, &size);
  std::vector<unsigned char> image(size);
  qvmx_get_processed_data(image.data(), &size);
  qvmx_start_compression();  // drops the kept output: nothing held before the counted calls
  qvmx_finish_compression();

  // The kept output is the call's output; the test-control record of each call holds a copy
  // of its input.
  Start();
  const int32_t st_d = qvmx_expand_raw(wsq.data(), static_cast<uint32_t>(wsq.size()), 0, &w, &h, &res, &bpp);
  const long long decode = Stop();
  qvmx_start_compression();
  qvmx_finish_compression();
  Start();
  const int32_t st_e = qvmx_compress_raw(image.data(), static_cast<uint32_t>(image.size()), w, h, res, 0, 0);
  const long long encode = Stop();
  size = 0;
  qvmx_get_processed_data(nullptr, &size);
  if (st_d || st_e) {
    fprintf(stderr, "calls failed: %x %x\n", st_d, st_e);
    return 1;
  }
  const double in_out_d = static_cast<double>(wsq.size()) + pixels, in_out_e = pixels + size;
  int missed = 0;
  struct Row {
    const char* what;
    long long peak;
    double in_out;
  } rows[] = {{"decode", decode, in_out_d}, {"encode 0.75", encode, in_out_e}};
  for (const Row& r : rows) {
    const double extra = (static_cast<double>(r.peak) - r.in_out) / pixels;
    const bool met = extra <= 8.0;
    missed += !met;
    printf("WSQ %-12s memory, %ux%u: peak %.2f MB, %.2f bytes per pixel above input and output (goal <= 8) %s\n",
           r.what, w, h, r.peak / 1e6, extra, met ? "met" : "MISSED");
  }
  return missed ? 1 : 0;
}
