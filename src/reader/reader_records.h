// What the module knows of the records and values it exchanges with the reader library
// (their layouts: kit/qvfpdd_api.h), and the bounds it keeps them within.
#ifndef QV_READER_READER_RECORDS_H
#define QV_READER_READER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "kit/qvfpdd_api.h"

namespace qv {
namespace reader {

// ---- enumeration
// A query for more readers than this is refused as an allocation failure would be: a real
// capacity is the length of three Java arrays, and no machine has thousands of readers.
constexpr uint32_t kMaxQueryCapacity = 4096;
static_assert(sizeof(qvfpdd_device_info) == 1452, "device-information record");
static_assert(offsetof(qvfpdd_device_info, code_1444) == 1444 && offsetof(qvfpdd_device_info, code_1448) == 1448,
              "the two reader codes, which reach Java crossed over");

// ---- capabilities and status
// The resolutions follow the fixed part of the capabilities record; a record of S bytes
// holds (S - kResolutionsOffset) / 4 of them.
constexpr size_t kResolutionsOffset = offsetof(qvfpdd_capabilities, resolutions);
static_assert(kResolutionsOffset == QVFPDD_CAPABILITIES_FIXED, "capabilities record");
// A status record of S bytes carries S - 16 bytes of vendor data from offset 12: its size
// counts one word beyond them, which is not read.
constexpr size_t kVendorDataOffset = offsetof(qvfpdd_status, vendor_data);
constexpr uint32_t kStatusUnreadTail = 4;
static_assert(kVendorDataOffset + kStatusUnreadTail == QVFPDD_STATUS_FIXED, "status record");
// The largest capabilities or status record the library may ask for.
constexpr uint32_t kMaxRecordBytes = 1u << 20;

// ---- capture and stream
// The largest image buffer a capture or stream image allocates, whether the Java caller or
// the library asks for it: 64 MiB, far beyond any reader's image record.
constexpr uint32_t kMaxImageBytes = 64u << 20;
static_assert(sizeof(qvfpdd_capture_settings) == 16 && sizeof(qvfpdd_capture_result) == 36, "capture records");
static_assert(offsetof(qvfpdd_capture_result, word_8) == 8 && offsetof(qvfpdd_capture_result, word_12) == 12,
              "the two result words, which reach Java crossed over");

// ---- parameters: the module knows the interface's ids and refuses any other, and a value of
// any size but its own (qvfpdd_parameter_size, kit/qvfpdd_api.h).

}  // namespace reader
}  // namespace qv

#endif
