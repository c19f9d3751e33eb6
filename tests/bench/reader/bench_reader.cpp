// A lean reader library for the benchmarks, built as lib/bench/libqvfpdd.so so the module
// loads it by its plain name. Each entry point does the least a real library must: size
// checks, filling its records, copying its image. It records nothing and takes no lock, so
// what a benchmark measures is the caller's cost (the module, the bare JNI baseline, JNA),
// not the stand-in's test bookkeeping.
//
// Its configuration is set through qvbench_reader_configure and qvbench_reader_set_image
// before the timed loops; the benchmark harness reaches them with dlsym on this library.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kit/qvfpdd_api.h"
#include "qv_constants.h"

#define QVBENCH_API extern "C" __attribute__((visibility("default")))

namespace {

// The status record the library answers with (16: no vendor data).
uint32_t g_status_size = QVFPDD_STATUS_FIXED;
// The image record every capture and stream image delivers.
uint8_t* g_image = nullptr;
uint32_t g_image_size = 0;

int32_t Deliver(const qvfpdd_capture_settings* settings, qvfpdd_capture_result* result, uint32_t* image_size,
                uint8_t* image) {
  if (!settings || !result || !image_size || settings->size != sizeof *settings || result->size != sizeof *result)
    return qvconst::kFpInvalid;
  if (*image_size < g_image_size || (g_image_size != 0 && image == nullptr)) {
    *image_size = g_image_size;
    return QVFPDD_MORE_DATA;
  }
  if (g_image_size != 0) memcpy(image, g_image, g_image_size);
  *image_size = g_image_size;
  result->image_delivered = g_image_size != 0 ? 1u : 0u;
  result->word_8 = 77;  // quality
  result->word_12 = 0;  // good image
  result->more[0] = 500;
  result->more[1] = 500;
  result->more[2] = 500;
  result->more[3] = 0;
  result->more[4] = 0;
  return QVFPDD_OK;
}

}  // namespace

// The size of the status record the library asks for (at least 16) and answers with.
QVBENCH_API void qvbench_reader_configure(uint32_t status_size) {
  g_status_size = status_size < QVFPDD_STATUS_FIXED ? QVFPDD_STATUS_FIXED : status_size;
}

// The image record captures deliver (copied); 0 on success, -1 without memory.
QVBENCH_API int qvbench_reader_set_image(const uint8_t* record, uint32_t size) {
  uint8_t* copy = size ? static_cast<uint8_t*>(malloc(size)) : nullptr;
  if (size && !copy) return -1;
  if (size) memcpy(copy, record, size);
  free(g_image);
  g_image = copy;
  g_image_size = size;
  return 0;
}

extern "C" {

QVFPDD_EXPORT int32_t qvfpdd_version(uint32_t* version) {
  if (version) *version = 0x00010000u;
  return QVFPDD_OK;
}
QVFPDD_EXPORT int32_t qvfpdd_init(void) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_exit(void) { return QVFPDD_OK; }

QVFPDD_EXPORT int32_t qvfpdd_query_devices(uint32_t* count, qvfpdd_device_info* records) {
  if (!count) return qvconst::kFpInvalid;
  if (*count < 1) {
    *count = 1;
    return QVFPDD_MORE_DATA;
  }
  memset(&records[0].name, 0, sizeof *records - sizeof records[0].size);
  strcpy(records[0].name, "bench-reader-0");
  strcpy(records[0].vendor_name, "Quenvora");
  strcpy(records[0].product_name, "Bench");
  strcpy(records[0].serial_number, "0000");
  *count = 1;
  return QVFPDD_OK;
}

QVFPDD_EXPORT int32_t qvfpdd_open(const char* name, qvfpdd_handle* handle) {
  if (!name || !handle) return qvconst::kFpInvalid;
  *handle = 1;
  return QVFPDD_OK;
}
QVFPDD_EXPORT int32_t qvfpdd_open_ext(const char* name, uint32_t, qvfpdd_handle* handle) {
  return qvfpdd_open(name, handle);
}
QVFPDD_EXPORT int32_t qvfpdd_close(qvfpdd_handle) { return QVFPDD_OK; }

QVFPDD_EXPORT int32_t qvfpdd_get_device_status(qvfpdd_handle, qvfpdd_status* status) {
  if (!status) return qvconst::kFpInvalid;
  if (status->size < g_status_size) {
    status->size = g_status_size;
    return QVFPDD_MORE_DATA;
  }
  status->reader_status = 0;
  status->finger_detected = 1;
  // Vendor bytes from offset 12, as many as the record holds.
  uint8_t* vendor = reinterpret_cast<uint8_t*>(status) + 12;
  for (uint32_t i = 0; i < g_status_size - QVFPDD_STATUS_FIXED; ++i) vendor[i] = static_cast<uint8_t>(i);
  return QVFPDD_OK;
}

QVFPDD_EXPORT int32_t qvfpdd_get_device_capabilities(qvfpdd_handle, qvfpdd_capabilities* caps) {
  if (!caps) return qvconst::kFpInvalid;
  if (caps->size < QVFPDD_CAPABILITIES_FIRST) {
    caps->size = QVFPDD_CAPABILITIES_FIRST;
    return QVFPDD_MORE_DATA;
  }
  caps->can_capture = caps->can_stream = 1;
  caps->resolution_count = 1;
  caps->resolutions[0] = 500;
  return QVFPDD_OK;
}

QVFPDD_EXPORT int32_t qvfpdd_capture(qvfpdd_handle, const qvfpdd_capture_settings* settings, uint32_t,
                                     qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) {
  return Deliver(settings, result, image_size, image);
}
QVFPDD_EXPORT int32_t qvfpdd_capture_async(qvfpdd_handle, const qvfpdd_capture_settings*, uint32_t, void*) {
  return qvconst::kFpNotSupported;
}
QVFPDD_EXPORT int32_t qvfpdd_cancel(qvfpdd_handle) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_start_stream(qvfpdd_handle) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_stop_stream(qvfpdd_handle) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_get_stream_image(qvfpdd_handle, const qvfpdd_capture_settings* settings,
                                              qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) {
  return Deliver(settings, result, image_size, image);
}
QVFPDD_EXPORT int32_t qvfpdd_reset(qvfpdd_handle) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_calibrate(qvfpdd_handle) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_led_config(qvfpdd_handle, uint32_t, uint32_t) { return QVFPDD_OK; }
QVFPDD_EXPORT int32_t qvfpdd_led_ctrl(qvfpdd_handle, uint32_t, uint32_t) { return QVFPDD_OK; }

QVFPDD_EXPORT int32_t qvfpdd_set_parameter(qvfpdd_handle, uint32_t, uint32_t count, uint8_t* bytes) {
  return count != 0 && bytes ? QVFPDD_OK : qvconst::kFpInvalid;
}

QVFPDD_EXPORT int32_t qvfpdd_get_parameter(qvfpdd_handle, uint32_t id, uint32_t count, uint8_t* buffer) {
  if (!buffer) return qvconst::kFpInvalid;
  for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(id + i);
  return QVFPDD_OK;
}

}  // extern "C"
