/*
 * Finds test hooks by name in the running process and caches each answer, null included, in a
 * small append-only table. Alloc keeps its hook in a static, so it consults the table only on
 * first use.
 */
#include "pal/seam.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string.h>

#include "pal/pal.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace pal {

namespace {

void* LookUp(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), name));
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

struct Slot {
  const char* name;
  std::atomic<void*> fn;
};

constexpr int kSlots = 32;
Slot g_slots[kSlots];
std::atomic<int> g_used{0};
std::mutex g_mu;

}  // namespace

void* TestHook(const char* name) {
  int used = g_used.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i)
    if (g_slots[i].name == name || strcmp(g_slots[i].name, name) == 0) return g_slots[i].fn.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_mu);
  // Another thread may have added the name since the unlocked scan.
  used = g_used.load(std::memory_order_relaxed);
  for (int i = 0; i < used; ++i)
    if (strcmp(g_slots[i].name, name) == 0) return g_slots[i].fn.load(std::memory_order_relaxed);
  void* fn = LookUp(name);
  // Once the table is full, further names still work but are looked up on each call.
  if (used < kSlots) {
    g_slots[used].name = name;
    g_slots[used].fn.store(fn, std::memory_order_relaxed);
    // Stored last with release order, so a reader that sees the new count also sees the filled
    // slot.
    g_used.store(used + 1, std::memory_order_release);
  }
  return fn;
}

void* Alloc(size_t size) {
  using Hook = int (*)(size_t);
  static Hook hook = reinterpret_cast<Hook>(TestHook("qv_test_alloc_fail"));
  if (hook && hook(size)) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  return malloc(size == 0 ? 1 : size);
}

void Free(void* p) { free(p); }

}  // namespace pal
