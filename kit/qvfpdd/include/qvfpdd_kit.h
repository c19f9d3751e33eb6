// What the stand-in reader library gives meaning to: its own statuses, the capture result
// words, the reader parameters, and its control interface for tests (documented in
// docs/kit-qvfpdd.md). The entry points and records themselves are reader/qvfpdd_api.h.
#ifndef QVFPDD_KIT_H
#define QVFPDD_KIT_H

#include <stdint.h>

#include "kit/qvfpdd_api.h"

// Image record formats a capture can deliver (the processing library's codes).
#define QVFPDD_FID_ANSI_381 0x001B0401u
#define QVFPDD_FID_ISO_19794_4 0x01010007u

// The stand-in's own statuses (besides 0 and QVFPDD_MORE_DATA).
#define QVFPDD_E_NOT_INITIALIZED 0x05BA2001  // qvfpdd_init not called, or qvfpdd_exit since
#define QVFPDD_E_INVALID_PARAMETER 0x05BA2002  // null pointer, wrong record size, bad value
#define QVFPDD_E_NO_DEVICE 0x05BA2003        // no reader of that name
#define QVFPDD_E_INVALID_HANDLE 0x05BA2004   // handle not open (or closed since)
#define QVFPDD_E_BUSY 0x05BA2005             // reader opened exclusively, or stream/capture clash
#define QVFPDD_E_NOT_SUPPORTED 0x05BA2006    // format, resolution, parameter or function not offered
#define QVFPDD_E_NOT_STREAMING 0x05BA2007    // stream image or stop without a started stream

// qvfpdd_open_ext flags.
#define QVFPDD_OPEN_EXCLUSIVE 0x1u

// The by-value option of qvfpdd_capture: how long to wait for a finger, in milliseconds.
#define QVFPDD_WAIT_FOREVER 0xFFFFFFFFu

// Result word at offset 12 of the capture result record (the first int holder).
#define QVFPDD_RESULT_GOOD 0u       // an image was delivered
#define QVFPDD_RESULT_CANCELED 1u   // qvfpdd_cancel ended the wait
#define QVFPDD_RESULT_NO_FINGER 2u  // no finger within the wait (stream: blank frame)
// The word at offset 8 (the second int holder) is the image quality, 0..100. The five words
// from offset 16: width, height, resolution, impression number, reader index.

// Reader status word of the status record.
#define QVFPDD_READER_READY 0u
#define QVFPDD_READER_CAPTURING 1u  // a capture waits for a finger
#define QVFPDD_READER_STREAMING 2u

// Reader parameters and their sizes.
#define QVFPDD_PARAM_SENSITIVITY 0x0100u  // 1 byte: finger detection sensitivity, 0..9
#define QVFPDD_PARAM_BRIGHTNESS 0x0104u   // 1 byte: LED brightness, 0..255
#define QVFPDD_PARAM_LIVENESS 0x0105u     // 1 byte: liveness check, 0 off / 1 on
#define QVFPDD_PARAM_UNIQUE_ID 0x0302u    // 16 bytes: the reader's unique id
#define QVFPDD_PARAM_TEST_MODE 0xF003u    // 1 byte: vendor test mode, 0 off / 1 on

#if defined(_WIN32)
#  define QVFPDD_CTL_API __declspec(dllexport)
#else
#  define QVFPDD_CTL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The entry points, for programs that link the stand-in directly (its own unit tests);
// the module resolves them at run time by name instead.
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

// Generic control (scripts and call records): qvfpdd_ctl_reset, qvfpdd_ctl_script,
// qvfpdd_ctl_call_count, qvfpdd_ctl_call_arg, qvfpdd_ctl_call_blob.
#define KIT_CTL(n) qvfpdd_ctl_##n
#define KIT_CTL_API QVFPDD_CTL_API
#include "kit_control_api.h"
#undef KIT_CTL
#undef KIT_CTL_API

// Replaces the simulated readers (and global settings) with a configuration in the text
// format of a QVFPDD_CONFIG file. Open handles are dropped. 0, or the number of the first
// line that does not parse (nothing is changed then).
QVFPDD_CTL_API int qvfpdd_ctl_configure(const char* text);
// The number of simulated readers.
QVFPDD_CTL_API int qvfpdd_ctl_reader_count(void);
// Overrides the bytes of reader i's device-information record from offset 4 on (length up
// to 1452, counted from the record's start; the size field is the caller's). 0 or -1.
QVFPDD_CTL_API int qvfpdd_ctl_set_device_record(int reader, const void* record, uint32_t length);
// Overrides reader i's capabilities record: the library then asks for `length` bytes and
// answers with these bytes from offset 4 on, whatever they claim. 0 or -1.
QVFPDD_CTL_API int qvfpdd_ctl_set_capabilities_record(int reader, const void* record, uint32_t length);
// Places a finger (impression number `impression`) on reader i; a waiting capture takes it.
QVFPDD_CTL_API int qvfpdd_ctl_place_finger(int reader, uint32_t impression);
// Blocks until at least `count` captures wait for a finger on reader i; returns how many do.
QVFPDD_CTL_API int qvfpdd_ctl_wait_for_captures(int reader, int count);

#ifdef __cplusplus
}
#endif

#endif
