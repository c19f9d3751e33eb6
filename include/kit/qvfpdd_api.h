// The reader library's entry points and records. The module loads the library at run time
// (qvfpdd.dll on Windows, libqvfpdd.so on Linux) and resolves these 21 names; the stand-in in
// kit/qvfpdd exports them. Records are little-endian and begin with a u32 size.
#ifndef QV_KIT_QVFPDD_API_H
#define QV_KIT_QVFPDD_API_H

#include <stddef.h>
#include <stdint.h>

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

// Capture settings record, 16 bytes.
typedef struct qvfpdd_capture_settings {
  uint32_t size;                    // 16
  uint32_t image_format;
  uint32_t setting1;
  uint32_t setting2;
} qvfpdd_capture_settings;

// Capture result record, 36 bytes.
typedef struct qvfpdd_capture_result {
  uint32_t size;                    // 36
  uint32_t image_delivered;
  uint32_t word_8;                  // goes to the second int holder
  uint32_t word_12;                 // goes to the first int holder
  uint32_t more[5];                 // not read by the module
} qvfpdd_capture_result;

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
