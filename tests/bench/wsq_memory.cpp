// Peak heap of a WSQ decode and encode through the processing library's calls, above their
// input and output: every malloc, calloc, realloc and free of the process is counted with the
// block's size while a call runs, and the peak of the bytes held is compared with the image's
// pixels.
//   qv_wsq_memory FILE.wsq       prints bytes per pixel and whether the goal (8) is met
// Sanitized builds own malloc: they count nothing (the program says so and stops).
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "kit/qvmx_api.h"

namespace {

std::atomic<long long> g_held{0}, g_peak{0};
std::atomic<bool> g_counting{false};

void Held(long long change) {
  if (!g_counting) return;
  const long long now = g_held += change;
  long long peak = g_peak;
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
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

// The C allocator of the program and of the libraries it loads goes through these (operator
// new calls malloc; the decoder's plane is calloc'ed); each block counts as its usable size.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) Held(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  if (p) Held(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t n) {
  const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) Held(static_cast<long long>(malloc_usable_size(p)) - before);
  return p;
}
void free(void* p) {
  if (!p) return;
  Held(-static_cast<long long>(malloc_usable_size(p)));
  __libc_free(p);
}
}  // extern "C"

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
