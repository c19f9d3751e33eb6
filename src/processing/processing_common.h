// What the processing natives share beyond the bridge: the fixed template room of
// extraction, the rule for a record filling that follows a successful library call, and the
// lock over the library's kept state.
#ifndef QV_PROCESSING_COMMON_H
#define QV_PROCESSING_COMMON_H

#include <jni.h>
#include <stdint.h>

#include <mutex>

#include "bridge/status.h"

namespace qv {

// Room the module gives one template view when extracting.
constexpr uint32_t kTemplateViewCapacity = 1562;
// The most views an extraction from an image record makes room for: a standard record counts
// its views in one byte. A larger (or negative) capacity is refused before anything is
// allocated, so the room stays below 400 KB.
constexpr jint kMaxViewCapacity = 255;

// After the library produced a record, a filling that stops at a record it cannot fill
// completely does not change the native's status. A filling that could not be done at all
// because the JVM had no memory for the array is reported: returning 0 then would claim an
// output that was never written.
inline jint AfterFill(jint library_status, jint fill_status) {
  return fill_status == kNoMemory || fill_status == kRefused ? fill_status : library_status;
}

// The processing library keeps one compression output (handed out by the fetch after a
// compress or expand call), one set of compression settings and one enrollment per process.
// The natives whose library calls read or change that state hold this lock across the calls
// that form one operation (a compress and its fetch, the enrollment's size query and fetch),
// so each caller gets its own output. Nothing else runs under it: arrays are pinned before it
// is taken, and objects filled after it is let go.
std::mutex& ProcessingStateLock();

}  // namespace qv

#endif
