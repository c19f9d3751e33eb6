// The 21 entry points of the reader interface (kit/qvfpdd_api.h) as the kit's reader
// libraries export them: declared once for every library that defines them and for programs
// that link one directly (their unit tests); the module resolves them at run time by name
// instead.
#ifndef QV_KIT_READER_ENTRY_POINTS_H
#define QV_KIT_READER_ENTRY_POINTS_H

#include <stdint.h>

#include "kit/qvfpdd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_version(uint32_t* version);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_init(void);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_exit(void);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_query_devices(uint32_t* count, qvfpdd_device_info* records);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open(const char* name, qvfpdd_handle* handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open_ext(const char* name, uint32_t flags, qvfpdd_handle* handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_close(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_status(qvfpdd_handle handle, qvfpdd_status* status);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                 uint32_t option, qvfpdd_capture_result* result,
                                                 uint32_t* image_size, uint8_t* image);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture_async(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                       uint32_t option, void* context);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_cancel(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_start_stream(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_stop_stream(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_stream_image(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                          qvfpdd_capture_result* result, uint32_t* image_size,
                                                          uint8_t* image);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_reset(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_calibrate(qvfpdd_handle handle);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_config(qvfpdd_handle handle, uint32_t led, uint32_t config);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_ctrl(qvfpdd_handle handle, uint32_t led, uint32_t state);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_set_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* bytes);
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* buffer);

#ifdef __cplusplus
}
#endif

#endif
