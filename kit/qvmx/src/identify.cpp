// Identification's gallery search over a pool of threads started and joined by each call.
#include "identify.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace qvmx {
namespace {

// One comparison costs tens of microseconds and starting a thread about as much as one, so a
// thread is worth it from a few dozen entries on.
constexpr uint32_t kEntriesPerThread = 48;
constexpr size_t kMaxThreads = 256;

std::atomic<uint32_t> g_set_threads{0};

// Best first; equal scores in gallery order, then view order. A total order, so the result
// does not depend on which thread found what.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.fmd != b.fmd) return a.fmd < b.fmd;
  return a.view < b.view;
}

// Keeps the best `capacity` of found, sorted.
void KeepBest(std::vector<Candidate>* found, size_t capacity) {
  if (found->size() > capacity) {
    std::nth_element(found->begin(), found->begin() + capacity, found->end(), Better);
    found->resize(capacity);
  }
  std::sort(found->begin(), found->end(), Better);
}

struct Search {
  const MatchView* probe;
  uint32_t format, n;
  const uint8_t* const* gallery;
  const uint32_t* lengths;
  uint32_t threshold;
  size_t capacity;
  uint32_t block;                // entries a worker takes at a time
  // The first entry no worker has taken. 64 bits: every worker's last request goes past the
  // end, which must not wrap round to the start for a gallery near 2^32 entries.
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
};

// What a worker found, and the exception that stopped it (a cache line of its own, so workers
// do not share one); its matcher memory and prepared views are locals of Run.
struct alignas(64) Worker {
  std::vector<Candidate> found;
  std::exception_ptr error;
};

void Run(Search* s, Worker* w) {
  try {
    FmdRecord g;
    MatchView gm;
    MatchScratch scratch;
    // Found entries beyond the capacity are dropped now and then, so a low threshold over a
    // large gallery does not hold every score.
    const size_t trim_at = s->capacity * 2 + 1024;
    for (;;) {
      const uint64_t taken = s->next.fetch_add(s->block, std::memory_order_relaxed);
      if (taken >= s->n || s->failed.load(std::memory_order_relaxed)) break;
      const uint32_t start = static_cast<uint32_t>(taken);
      const uint32_t end = s->n - start < s->block ? s->n : start + s->block;
      for (uint32_t i = start; i < end; ++i) {
        if (!s->gallery[i] || ParseFmd(s->format, s->gallery[i], s->lengths[i], &g) != QVMX_OK) continue;
        for (uint32_t v = 0; v < g.views.size(); ++v) {
          PrepareView(g, v, &gm);
          const uint32_t score = Score(*s->probe, gm, nullptr, &scratch);
          if (score >= s->threshold) w->found.push_back(Candidate{score, i, v});
        }
      }
      if (w->found.size() >= trim_at) KeepBest(&w->found, s->capacity);
    }
    KeepBest(&w->found, s->capacity);
  } catch (...) {
    w->error = std::current_exception();
    s->failed.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

size_t SearchThreads(uint32_t n) {
  if (n == 0) return 1;
  size_t threads = g_set_threads.load(std::memory_order_relaxed);
  if (threads == 0) {
    threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<size_t>(threads, std::max(1u, n / kEntriesPerThread));
  }
  return std::min<size_t>({threads, n, kMaxThreads});
}

uint32_t SetSearchThreads(uint32_t threads) { return g_set_threads.exchange(threads); }

void SearchGallery(const MatchView& probe, uint32_t format, uint32_t n, const uint8_t* const* gallery,
                   const uint32_t* lengths, uint32_t threshold, size_t capacity, std::vector<Candidate>* best) {
  best->clear();
  if (capacity == 0 || n == 0) return;
  const size_t threads = SearchThreads(n);
  Search s;
  s.probe = &probe;
  s.format = format;
  s.n = n;
  s.gallery = gallery;
  s.lengths = lengths;
  s.threshold = threshold;
  s.capacity = capacity;
  // Small blocks balance the load (views per entry and comparison costs vary); a few
  // hundred blocks per thread keep the shared counter out of the way.
  s.block = static_cast<uint32_t>(std::max<size_t>(1, std::min<size_t>(64, n / (threads * 8))));
  std::vector<Worker> workers(threads);
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  // The calling thread is worker 0. A thread that cannot be started leaves its share to the
  // others: the blocks go to whoever asks next.
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(Run, &s, &workers[t]);
  } catch (...) {
  }
  Run(&s, &workers[0]);
  for (std::thread& t : pool) t.join();
  for (const Worker& w : workers)
    if (w.error) std::rethrow_exception(w.error);
  size_t total = 0;
  for (const Worker& w : workers) total += w.found.size();
  best->reserve(total);
  for (const Worker& w : workers) best->insert(best->end(), w.found.begin(), w.found.end());
  KeepBest(best, capacity);
}

}  // namespace qvmx
