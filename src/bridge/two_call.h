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

// call(uint8_t* buffer, uint32_t* size) -> int32_t status.
// Returns the status of the last library call, or kNoMemory. On kOk, *out holds the bytes
// and *produced their count (clamped to the capacity). Any answer to the size query other
// than kMoreData (kOk included) ends here with no output.
template <typename Call>
int32_t FetchTwoCall(Call&& call, NativeBuffer* out, uint32_t* produced) {
  uint32_t size = 0;
  int32_t status = call(nullptr, &size);
  if (status != kMoreData) return status;
  if (!out->Allocate(size)) return kNoMemory;
  const uint32_t capacity = size;
  status = call(out->data(), &size);
  if (status != kOk) return status;
  *produced = ClampToCapacity(size, capacity);
  return kOk;
}

}  // namespace qv

#endif
