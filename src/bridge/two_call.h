// The two-call buffer protocol with the processing library: ask for the size with a null
// buffer, allocate what it names, call again.
#ifndef QV_BRIDGE_TWO_CALL_H
#define QV_BRIDGE_TWO_CALL_H

#include <stdint.h>

#include "bridge/native_buffer.h"
#include "bridge/status.h"

namespace qv {

// A size reported with status 0 may not exceed the buffer handed over: the module never
// reads beyond what it allocated, so it takes at most the capacity.
inline uint32_t ClampToCapacity(uint32_t reported, uint32_t capacity) {
  return reported > capacity ? capacity : reported;
}

// What the protocol ended with: the status of the last library call (or kNoMemory), and
// whether an output was delivered. A size query answered with anything but kMoreData ends
// the protocol with that status and no output, 0 included.
struct TwoCallResult {
  int32_t status = kOk;
  bool delivered = false;
  uint32_t size = 0;  // bytes of output, at most the capacity
};

// Every output fetched becomes a Java array or fills one: one no Java array can hold (past
// 2^31 - 1 bytes) is not fetched, and the protocol ends with kNoMemory before allocating.
constexpr uint32_t kMaxFetchBytes = 0x7FFFFFFFu;

// call(uint8_t* buffer, uint32_t* size) -> int32_t status. On delivery *out holds the bytes.
template <typename Call>
TwoCallResult FetchTwoCall(Call&& call, NativeBuffer* out) {
  TwoCallResult r;
  uint32_t size = 0;
  r.status = call(nullptr, &size);
  if (r.status != kMoreData) return r;
  if (size > kMaxFetchBytes || !out->Allocate(size)) {
    r.status = kNoMemory;
    return r;
  }
  const uint32_t capacity = size;
  r.status = call(out->data(), &size);
  if (r.status != kOk) return r;
  r.delivered = true;
  r.size = ClampToCapacity(size, capacity);
  return r;
}

}  // namespace qv

#endif
