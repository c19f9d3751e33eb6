// The reader library's entry points and records. The module loads the library at run time
// (qvfpdd.dll on Windows, libqvfpdd.so on Linux) and resolves these 21 names; the stand-in in
// kit/qvfpdd exports them. Records are little-endian and begin with a u32 size. Beside them,
// the codes both sides share: statuses, flags and record words of the kit's reader
// libraries, and the reader parameters.
//
// Seed-given names: the entry points (qvfpdd_*), their function types and the record layouts
// are fixed by the module's contract and keep their lower-case C names; a field is named by
// what it holds, or by where it lies (code_1444, word_8) where the contract says no more of it.
// Everything else of kit/ follows the house style: lower-case namespaces, CamelCase types
// and functions, kName constants, PREFIX_NAME macros.
#ifndef QV_KIT_QVFPDD_API_H
#define QV_KIT_QVFPDD_API_H

#include <stddef.h>
#include <stdint.h>

#include "kit/formats.h"

#if defined(_WIN32)
#  define QVFPDD_CALL __stdcall
#  define QVFPDD_EXPORT __declspec(dllexport)
#else
#  define QVFPDD_CALL
#  define QVFPDD_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t qvfpdd_handle;

#define QVFPDD_OK 0
#define QVFPDD_MORE_DATA 0x05BA000D

// What the kit's reader libraries answer beside those two (a library may add its own).
#define QVFPDD_E_NOT_INITIALIZED 0x05BA2001    // qvfpdd_init not called, or qvfpdd_exit since
#define QVFPDD_E_INVALID_PARAMETER 0x05BA2002  // null pointer, wrong record size, bad value
#define QVFPDD_E_NO_DEVICE 0x05BA2003          // no reader of that name
#define QVFPDD_E_INVALID_HANDLE 0x05BA2004     // handle not open (or closed since)
#define QVFPDD_E_BUSY 0x05BA2005               // reader opened exclusively, or stream/capture clash
#define QVFPDD_E_NOT_SUPPORTED 0x05BA2006      // format, resolution, parameter or function not offered
#define QVFPDD_E_NOT_STREAMING 0x05BA2007      // stream image or stop without a started stream

// qvfpdd_open_ext flags.
#define QVFPDD_OPEN_EXCLUSIVE 0x1u

// The by-value option of qvfpdd_capture: how long to wait for a finger, in milliseconds.
#define QVFPDD_WAIT_FOREVER 0xFFFFFFFFu

// Device-information record, 1452 bytes.
typedef struct qvfpdd_device_info {
  uint32_t size;                    // 1452, set by the caller
  char name[1024];
  char vendor_name[128];
  char product_name[128];
  char serial_number[128];
  uint16_t vendor_id;
  uint16_t product_id;
  uint32_t hw_major, hw_minor, hw_maintenance;
  uint32_t fw_major, fw_minor, fw_maintenance;
  uint16_t bcd_revision;
  uint16_t gap;                     // left zero
  uint32_t code_1444;               // goes to the fourth Java argument
  uint32_t code_1448;               // goes to the third Java argument
} qvfpdd_device_info;

// Capabilities record: 48 fixed bytes, then u32 resolutions; first call with 52 bytes.
typedef struct qvfpdd_capabilities {
  uint32_t size;
  uint32_t can_capture;
  uint32_t can_stream;
  uint32_t can_extract_features;
  uint32_t can_match;
  uint32_t can_identify;
  uint32_t has_fingerprint_storage;
  uint32_t indicator_type;
  uint32_t has_power_management;
  uint32_t has_calibration;
  uint32_t piv_compliant;
  uint32_t resolution_count;
  uint32_t resolutions[1];          // resolution_count entries, as far as the record holds
} qvfpdd_capabilities;
#define QVFPDD_CAPABILITIES_FIXED 48u
#define QVFPDD_CAPABILITIES_FIRST 52u

// Status record: S bytes, vendor data S - 16 bytes from offset 12; first call with 16 bytes.
typedef struct qvfpdd_status {
  uint32_t size;
  uint32_t reader_status;
  uint32_t finger_detected;
  uint8_t vendor_data[4];           // S - 16 bytes of vendor data begin here
} qvfpdd_status;
#define QVFPDD_STATUS_FIXED 16u

// Reader status word of the status record.
#define QVFPDD_READER_READY 0u
#define QVFPDD_READER_CAPTURING 1u  // a capture waits for a finger
#define QVFPDD_READER_STREAMING 2u

// Capture settings record, 16 bytes.
typedef struct qvfpdd_capture_settings {
  uint32_t size;                    // 16
  uint32_t image_format;            // an image record format of kit/formats.h
  uint32_t resolution;              // pixels per inch; 0: the reader's own
  uint32_t finger_position;         // written into the image record: 0 unknown, 1..10
} qvfpdd_capture_settings;

// Capture result record, 36 bytes.
typedef struct qvfpdd_capture_result {
  uint32_t size;                    // 36
  uint32_t image_delivered;
  uint32_t word_8;                  // goes to the second int holder
  uint32_t word_12;                 // goes to the first int holder
  uint32_t more[5];                 // not read by the module
} qvfpdd_capture_result;
// Result word at offset 12 of the capture result record (the first int holder).
#define QVFPDD_RESULT_GOOD 0u       // an image was delivered
#define QVFPDD_RESULT_CANCELED 1u   // qvfpdd_cancel ended the wait
#define QVFPDD_RESULT_NO_FINGER 2u  // no finger within the wait (stream: blank frame)
// The word at offset 8 (the second int holder) is the image quality, 0..100. The five words
// from offset 16: width, height, resolution, impression number, reader index.

// Reader parameters (the ids of qvfpdd_set_parameter and qvfpdd_get_parameter).
#define QVFPDD_PARAM_SENSITIVITY 0x0100u  // 1 byte: finger detection sensitivity, 0..9
#define QVFPDD_PARAM_BRIGHTNESS 0x0104u   // 1 byte: LED brightness, 0..255
#define QVFPDD_PARAM_LIVENESS 0x0105u     // 1 byte: liveness check, 0 off / 1 on
#define QVFPDD_PARAM_UNIQUE_ID 0x0302u    // 16 bytes: the reader's unique id
#define QVFPDD_PARAM_TEST_MODE 0xF003u    // 1 byte: vendor test mode, 0 off / 1 on

// The exact size in bytes of reader parameter `id`'s value; 0 for an id not listed above.
static inline uint32_t qvfpdd_parameter_size(uint32_t id) {
  switch (id) {
    case QVFPDD_PARAM_SENSITIVITY:
    case QVFPDD_PARAM_BRIGHTNESS:
    case QVFPDD_PARAM_LIVENESS:
    case QVFPDD_PARAM_TEST_MODE:
      return 1;
    case QVFPDD_PARAM_UNIQUE_ID:
      return 16;
    default:
      return 0;
  }
}

#ifdef __cplusplus
static_assert(sizeof(qvfpdd_device_info) == 1452, "device-information record");
static_assert(offsetof(qvfpdd_device_info, name) == 4, "name");
static_assert(offsetof(qvfpdd_device_info, vendor_name) == 1028, "vendor name");
static_assert(offsetof(qvfpdd_device_info, product_name) == 1156, "product name");
static_assert(offsetof(qvfpdd_device_info, serial_number) == 1284, "serial number");
static_assert(offsetof(qvfpdd_device_info, vendor_id) == 1412, "vendor id");
static_assert(offsetof(qvfpdd_device_info, product_id) == 1414, "product id");
static_assert(offsetof(qvfpdd_device_info, hw_major) == 1416, "hardware version");
static_assert(offsetof(qvfpdd_device_info, fw_major) == 1428, "firmware version");
static_assert(offsetof(qvfpdd_device_info, bcd_revision) == 1440, "revision");
static_assert(offsetof(qvfpdd_device_info, code_1444) == 1444, "reader code at 1444");
static_assert(offsetof(qvfpdd_device_info, code_1448) == 1448, "reader code at 1448");
static_assert(sizeof(qvfpdd_capabilities) == QVFPDD_CAPABILITIES_FIRST, "capabilities, one resolution");
static_assert(offsetof(qvfpdd_capabilities, resolutions) == QVFPDD_CAPABILITIES_FIXED, "resolutions");
static_assert(offsetof(qvfpdd_capabilities, indicator_type) == 28, "indicator type");
static_assert(offsetof(qvfpdd_capabilities, resolution_count) == 44, "resolution count");
static_assert(sizeof(qvfpdd_status) == QVFPDD_STATUS_FIXED, "status record");
static_assert(offsetof(qvfpdd_status, vendor_data) == 12, "vendor data");
static_assert(sizeof(qvfpdd_capture_settings) == 16, "capture settings");
static_assert(sizeof(qvfpdd_capture_result) == 36, "capture result");
static_assert(offsetof(qvfpdd_capture_result, word_8) == 8, "result word 8");
static_assert(offsetof(qvfpdd_capture_result, word_12) == 12, "result word 12");
#endif

// The 21 entry points, in the order the module resolves them. The five that the module
// never calls (version, open, capture_async, led_config, led_ctrl) must still exist.
typedef int32_t(QVFPDD_CALL* qvfpdd_version_fn)(uint32_t* version);
typedef int32_t(QVFPDD_CALL* qvfpdd_init_fn)(void);
typedef int32_t(QVFPDD_CALL* qvfpdd_exit_fn)(void);
typedef int32_t(QVFPDD_CALL* qvfpdd_query_devices_fn)(uint32_t* count, qvfpdd_device_info* records);
typedef int32_t(QVFPDD_CALL* qvfpdd_open_fn)(const char* name, qvfpdd_handle* handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_open_ext_fn)(const char* name, uint32_t flags, qvfpdd_handle* handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_close_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_get_device_status_fn)(qvfpdd_handle handle, qvfpdd_status* status);
typedef int32_t(QVFPDD_CALL* qvfpdd_get_device_capabilities_fn)(qvfpdd_handle handle, qvfpdd_capabilities* caps);
typedef int32_t(QVFPDD_CALL* qvfpdd_capture_fn)(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                uint32_t option, qvfpdd_capture_result* result,
                                                uint32_t* image_size, uint8_t* image);
typedef int32_t(QVFPDD_CALL* qvfpdd_capture_async_fn)(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                      uint32_t option, void* context);
typedef int32_t(QVFPDD_CALL* qvfpdd_cancel_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_start_stream_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_stop_stream_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_get_stream_image_fn)(qvfpdd_handle handle,
                                                         const qvfpdd_capture_settings* settings,
                                                         qvfpdd_capture_result* result, uint32_t* image_size,
                                                         uint8_t* image);
typedef int32_t(QVFPDD_CALL* qvfpdd_reset_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_calibrate_fn)(qvfpdd_handle handle);
typedef int32_t(QVFPDD_CALL* qvfpdd_led_config_fn)(qvfpdd_handle handle, uint32_t led, uint32_t config);
typedef int32_t(QVFPDD_CALL* qvfpdd_led_ctrl_fn)(qvfpdd_handle handle, uint32_t led, uint32_t state);
// The bytes are the caller's pinned array; a library may write into them, and the module
// discards whatever it writes.
typedef int32_t(QVFPDD_CALL* qvfpdd_set_parameter_fn)(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                      uint8_t* bytes);
typedef int32_t(QVFPDD_CALL* qvfpdd_get_parameter_fn)(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                      uint8_t* buffer);

// Optional, beyond the 21: a library that can say why a call failed exports
// qvfpdd_last_error. It gives the status and a NUL-terminated text (cut to capacity bytes)
// of the last entry point called on the calling thread, 0 and "" when that call met no error
// it can explain. The module writes the text into the failing call's trace scope; a library
// without it is traced as before.
typedef int32_t(QVFPDD_CALL* qvfpdd_last_error_fn)(char* text, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
