// Status codes every native returns as its Java int result.
#ifndef QV_BRIDGE_STATUS_H
#define QV_BRIDGE_STATUS_H

#include <stdint.h>

namespace qv {

constexpr int32_t kOk = 0;
constexpr int32_t kNoMemory = 14;                 // a native buffer or Java array could not be had
constexpr int32_t kMoreData = 0x05BA000D;         // library: buffer missing or too small, size written back
constexpr int32_t kRefused = 0x05BA0014;          // argument refused before any library call
constexpr int32_t kBadImageRecord = 0x05BA0065;   // image record empty or a view not located
constexpr int32_t kBadTemplateRecord = 0x05BA00C9;  // template record empty or a view not located
constexpr int32_t kNotLoaded = 0x05BA044D;        // reader library not loaded

}  // namespace qv

#endif
