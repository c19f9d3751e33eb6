// The 21 entry points of the reader interface over libfprint, the optional
// qvfpdd_last_error the module writes into its trace, and qvfpdd_fprint_wait_ready. Each
// entry point starts with the thread's last error cleared, so that qvfpdd_last_error
// afterwards tells what that call met.
#include <string.h>

#include <string>
#include <type_traits>

#include "errors.h"
#include "library.h"
#include "qvfprint_kit.h"

using qvfprint::Library;

// The definitions below must keep the types the module resolves them as.
#define QVFPRINT_SAME_TYPE(name) \
  static_assert(std::is_same<decltype(&qvfpdd_##name), qvfpdd_##name##_fn>::value, "qvfpdd_" #name);
QVFPRINT_SAME_TYPE(version)
QVFPRINT_SAME_TYPE(init)
QVFPRINT_SAME_TYPE(exit)
QVFPRINT_SAME_TYPE(query_devices)
QVFPRINT_SAME_TYPE(open)
QVFPRINT_SAME_TYPE(open_ext)
QVFPRINT_SAME_TYPE(close)
QVFPRINT_SAME_TYPE(get_device_status)
QVFPRINT_SAME_TYPE(get_device_capabilities)
QVFPRINT_SAME_TYPE(capture)
QVFPRINT_SAME_TYPE(capture_async)
QVFPRINT_SAME_TYPE(cancel)
QVFPRINT_SAME_TYPE(start_stream)
QVFPRINT_SAME_TYPE(stop_stream)
QVFPRINT_SAME_TYPE(get_stream_image)
QVFPRINT_SAME_TYPE(reset)
QVFPRINT_SAME_TYPE(calibrate)
QVFPRINT_SAME_TYPE(led_config)
QVFPRINT_SAME_TYPE(led_ctrl)
QVFPRINT_SAME_TYPE(set_parameter)
QVFPRINT_SAME_TYPE(get_parameter)
QVFPRINT_SAME_TYPE(last_error)

namespace {

// A call refused by a plain parameter or state check does not go through Fail, so afterwards
// qvfpdd_last_error gives 0 and an empty text although the call returned an error status.
Library& Lib() {
  qvfprint::ClearLastError();
  return Library::Instance();
}

}  // namespace

extern "C" {

// Does not touch the Library, so it answers before qvfpdd_init as well.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_version(uint32_t* version) {
  qvfprint::ClearLastError();
  if (version == nullptr) return QVFPDD_E_INVALID_PARAMETER;
  *version = 0x00010000u;  // 1.0
  return QVFPDD_OK;
}

// A second init returns OK without counting, so a single exit ends the library for every user in
// the process.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_init(void) { return Lib().Init(); }
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_exit(void) { return Lib().Exit(); }

// A count of 0 with null records is allowed and asks only for the number of readers; the answer is
// QVFPDD_MORE_DATA if there are some.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_query_devices(uint32_t* count, qvfpdd_device_info* records) {
  return Lib().QueryDevices(count, records);
}

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open(const char* name, qvfpdd_handle* handle) {
  return Lib().Open(name, 0, handle);
}

// Flags other than QVFPDD_OPEN_EXCLUSIVE are refused. The flag changes nothing further, because a
// device already in use is refused either way.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open_ext(const char* name, uint32_t flags, qvfpdd_handle* handle) {
  return Lib().Open(name, flags, handle);
}

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_close(qvfpdd_handle handle) { return Lib().Close(handle); }

// The caller sets the record's size first; one that is too small is replaced by the needed size
// and answered with QVFPDD_MORE_DATA.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_status(qvfpdd_handle handle, qvfpdd_status* status) {
  return Lib().Status(handle, status);
}

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) {
  return Lib().Capabilities(handle, caps);
}

// Here option is the longest wait for a finger in milliseconds, or QVFPDD_WAIT_FOREVER. The false
// argument marks a single capture, which is refused as busy while the reader streams.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                 uint32_t option, qvfpdd_capture_result* result,
                                                 uint32_t* image_size, uint8_t* image) {
  return Lib().Capture(handle, settings, option, false, result, image_size, image);
}

// The handle is still checked, so an unknown one gives QVFPDD_E_INVALID_HANDLE and not the
// unsupported status. The other arguments are ignored.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture_async(qvfpdd_handle handle, const qvfpdd_capture_settings*,
                                                       uint32_t, void*) {
  return Lib().NotSupported(handle);
}

// Returns once the cancellation is requested; the blocked capture call reports the cancelled
// result on its own thread.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_cancel(qvfpdd_handle handle) { return Lib().Cancel(handle); }
// Only switches the reader's mode. The device starts working when the first frame is asked for.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_start_stream(qvfpdd_handle handle) { return Lib().StartStream(handle); }
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_stop_stream(qvfpdd_handle handle) { return Lib().StopStream(handle); }

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_stream_image(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                          qvfpdd_capture_result* result, uint32_t* image_size,
                                                          uint8_t* image) {
  // A frame is a capture that waits for the next image, until stop_stream or cancel.
  return Lib().Capture(handle, settings, QVFPDD_WAIT_FOREVER, true, result, image_size, image);
}

// libfprint has no reset, calibration, LEDs or reader parameters.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_reset(qvfpdd_handle handle) { return Lib().NotSupported(handle); }
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_calibrate(qvfpdd_handle handle) { return Lib().NotSupported(handle); }

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_config(qvfpdd_handle handle, uint32_t, uint32_t) {
  return Lib().NotSupported(handle);
}

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_ctrl(qvfpdd_handle handle, uint32_t, uint32_t) {
  return Lib().NotSupported(handle);
}

QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_set_parameter(qvfpdd_handle handle, uint32_t, uint32_t, uint8_t*) {
  return Lib().NotSupported(handle);
}

// The output buffer is never written.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_parameter(qvfpdd_handle handle, uint32_t, uint32_t, uint8_t*) {
  return Lib().NotSupported(handle);
}

// Does not go through Lib(), which would clear the very error it has to report.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_last_error(char* text, uint32_t capacity) {
  std::string t;
  const int32_t status = qvfprint::LastError(&t);
  // The zero test also protects the subtraction below, since capacity is unsigned and 0 - 1 would
  // wrap to a huge length. With capacity 8 and a text of 10 characters, 7 are copied and text[7]
  // takes the NUL.
  if (text != nullptr && capacity != 0) {
    const size_t n = t.size() < capacity - 1 ? t.size() : capacity - 1;
    memcpy(text, t.data(), n);
    text[n] = '\0';
  }
  return status;
}

// Meant for a second thread, as the thread that captures is blocked inside its own call.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_fprint_wait_ready(qvfpdd_handle handle, uint32_t timeout_ms) {
  return Library::Instance().WaitReady(handle, timeout_ms);
}

}  // extern "C"
