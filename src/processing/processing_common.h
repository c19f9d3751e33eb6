// What the processing natives share beyond the bridge: the fixed template room of
// extraction and the rule for a record filling that follows a successful library call.
#ifndef QV_PROCESSING_COMMON_H
#define QV_PROCESSING_COMMON_H

#include <jni.h>
#include <stdint.h>

#include "bridge/status.h"

namespace qv {

// Room the module gives one template view when extracting.
constexpr uint32_t kTemplateViewCapacity = 1562;

// After the library produced a record, a filling that stops at a record it cannot fill
// completely does not change the native's status. A filling that could not be done at all
// because the JVM had no memory for the array is reported: returning 0 then would claim an
// output that was never written.
inline jint AfterFill(jint library_status, jint fill_status) {
  return fill_status == kNoMemory || fill_status == kRefused ? fill_status : library_status;
}

}  // namespace qv

#endif
