// Identification's gallery search, split across threads of the library's own for a large
// gallery. The threads live for one call: they are joined before it returns.
#ifndef QVMX_IDENTIFY_H
#define QVMX_IDENTIFY_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "templates.h"

namespace qvmx {

struct Candidate {
  uint32_t score, fmd, view;
};

// Compares the probe with every view of every gallery entry of `format` and gives the best
// `capacity` (template, view) pairs scoring at least `threshold`, best first; equal scores in
// gallery order, then view order, whatever the number of threads. An entry that is null or
// does not parse is skipped. An exception of the matcher (std::bad_alloc) reaches the caller
// on the calling thread, after every thread has been joined.
void SearchGallery(const MatchView& probe, uint32_t format, uint32_t n, const uint8_t* const* gallery,
                   const uint32_t* lengths, uint32_t threshold, size_t capacity, std::vector<Candidate>* best);

// Threads a search of n entries uses: the set count (below), else the machine's cores, fewer
// for a gallery too small to repay starting them; never more than n, at least 1.
size_t SearchThreads(uint32_t n);
// Test control: every later search uses exactly `threads` threads (up to one per entry);
// 0 gives the choice back to the library. Returns the previous setting.
uint32_t SetSearchThreads(uint32_t threads);

}  // namespace qvmx

#endif
