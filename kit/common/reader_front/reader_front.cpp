// The 21 entry points of the reader interface, over the library's backend (reader_front.h).
#include "reader_front.h"

#include <string.h>

#include <initializer_list>
#include <optional>
#include <type_traits>

#include "kit_control.h"

// The definitions below must keep the types the module resolves them as.
#define QVFPDD_SAME_TYPE(name) \
  static_assert(std::is_same<decltype(&qvfpdd_##name), qvfpdd_##name##_fn>::value, "qvfpdd_" #name);
QVFPDD_SAME_TYPE(version)
QVFPDD_SAME_TYPE(init)
QVFPDD_SAME_TYPE(exit)
QVFPDD_SAME_TYPE(query_devices)
QVFPDD_SAME_TYPE(open)
QVFPDD_SAME_TYPE(open_ext)
QVFPDD_SAME_TYPE(close)
QVFPDD_SAME_TYPE(get_device_status)
QVFPDD_SAME_TYPE(get_device_capabilities)
QVFPDD_SAME_TYPE(capture)
QVFPDD_SAME_TYPE(capture_async)
QVFPDD_SAME_TYPE(cancel)
QVFPDD_SAME_TYPE(start_stream)
QVFPDD_SAME_TYPE(stop_stream)
QVFPDD_SAME_TYPE(get_stream_image)
QVFPDD_SAME_TYPE(reset)
QVFPDD_SAME_TYPE(calibrate)
QVFPDD_SAME_TYPE(led_config)
QVFPDD_SAME_TYPE(led_ctrl)
QVFPDD_SAME_TYPE(set_parameter)
QVFPDD_SAME_TYPE(get_parameter)

namespace {

using kit::ReaderBackend;

// Copies of large records are capped: the test control keeps them in memory.
constexpr size_t kMaxBlob = 1u << 20;

size_t Capped(size_t length) { return length < kMaxBlob ? length : kMaxBlob; }

// One call of an entry point as the test control sees it, in a library that keeps one:
// recorded with its arguments (and copies of the records it received), answered by a
// scripted status due before the work, or its result overridden by one due after it.
class Tap {
 public:
  Tap(const char* fn, std::initializer_list<uint64_t> args) : backend_(kit::TheReaderBackend()) {
    backend_.Begin(fn);
    if (backend_.Scripted()) call_.emplace(fn, args);
  }
  ReaderBackend& backend() { return backend_; }
  void Blob(const void* bytes, size_t length) {
    if (call_) call_->Blob(bytes, Capped(length));
  }
  bool Scripted(int32_t* status, uint32_t* size = nullptr) { return call_ && call_->Scripted(status, size); }
  int32_t After(int32_t status, uint32_t* size = nullptr) { return call_ ? call_->After(status, size) : status; }

 private:
  ReaderBackend& backend_;
  std::optional<kit::Call> call_;
};

int32_t QueryDevices(ReaderBackend& b, uint32_t* count, qvfpdd_device_info* records) {
  if (count == nullptr || (records == nullptr && *count != 0)) return QVFPDD_E_INVALID_PARAMETER;
  for (uint32_t i = 0; i < *count; ++i)
    if (records[i].size != sizeof(qvfpdd_device_info)) return QVFPDD_E_INVALID_PARAMETER;
  return b.QueryDevices(count, records);
}

int32_t Open(ReaderBackend& b, const char* name, uint32_t flags, qvfpdd_handle* handle) {
  if (name == nullptr || handle == nullptr || (flags & ~QVFPDD_OPEN_EXCLUSIVE) != 0) return QVFPDD_E_INVALID_PARAMETER;
  return b.Open(name, flags, handle);
}

int32_t Capture(Tap& tap, qvfpdd_handle handle, const qvfpdd_capture_settings* settings, uint32_t wait_ms,
                bool stream, qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) {
  if (settings) tap.Blob(settings, sizeof *settings);
  if (result) tap.Blob(result, sizeof *result);
  int32_t st;
  if (tap.Scripted(&st, image_size)) return st;
  if (settings == nullptr || result == nullptr || image_size == nullptr || settings->size != sizeof *settings ||
      result->size != sizeof *result)
    return tap.After(QVFPDD_E_INVALID_PARAMETER, image_size);
  if (settings->image_format != QVMX_FID_ANSI_381 && settings->image_format != QVMX_FID_ISO_19794_4)
    return tap.After(QVFPDD_E_NOT_SUPPORTED, image_size);
  if (settings->finger_position > kit::kMaxFingerPosition) return tap.After(QVFPDD_E_INVALID_PARAMETER, image_size);
  return tap.After(tap.backend().Capture(handle, settings, wait_ms, stream, result, image_size, image), image_size);
}

// An entry point whose work is the backend's alone.
template <typename Work>
int32_t Plain(const char* fn, std::initializer_list<uint64_t> args, Work work) {
  Tap tap(fn, args);
  int32_t st;
  if (tap.Scripted(&st)) return st;
  return tap.After(work(tap.backend()));
}

// An entry point that takes a record whose size the library negotiates (status,
// capabilities): a scripted size is written to its size word.
template <typename Record, typename Work>
int32_t SizedRecordEntry(const char* fn, qvfpdd_handle handle, Record* record, Work work) {
  const uint32_t size = record ? record->size : 0;
  Tap tap(fn, {kit::A(handle), kit::A(record), kit::A(size)});
  if (record) tap.Blob(record, size);
  uint32_t* size_word = record ? &record->size : nullptr;
  int32_t st;
  if (tap.Scripted(&st, size_word)) return st;
  if (record == nullptr) return tap.After(QVFPDD_E_INVALID_PARAMETER, size_word);
  return tap.After(work(tap.backend(), handle, record), size_word);
}

}  // namespace

extern "C" {

#ifndef QVFPDD_OMIT_version
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_version(uint32_t* version) {
  Tap tap("qvfpdd_version", {kit::A(version)});
  int32_t st;
  if (tap.Scripted(&st)) return st;
  if (version == nullptr) return tap.After(QVFPDD_E_INVALID_PARAMETER);
  *version = 0x00010000u;  // 1.0
  return tap.After(QVFPDD_OK);
}
#endif

#ifndef QVFPDD_OMIT_init
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_init(void) {
  return Plain("qvfpdd_init", {}, [](ReaderBackend& b) { return b.Init(); });
}
#endif

#ifndef QVFPDD_OMIT_exit
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_exit(void) {
  return Plain("qvfpdd_exit", {}, [](ReaderBackend& b) { return b.Exit(); });
}
#endif

#ifndef QVFPDD_OMIT_query_devices
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_query_devices(uint32_t* count, qvfpdd_device_info* records) {
  const uint32_t capacity = count ? *count : 0;
  Tap tap("qvfpdd_query_devices", {kit::A(capacity), kit::A(records)});
  if (records && capacity > 0) tap.Blob(records, static_cast<size_t>(capacity) * sizeof *records);
  int32_t st;
  if (tap.Scripted(&st, count)) return st;
  return tap.After(QueryDevices(tap.backend(), count, records), count);
}
#endif

#ifndef QVFPDD_OMIT_open
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open(const char* name, qvfpdd_handle* handle) {
  Tap tap("qvfpdd_open", {kit::A(name), kit::A(handle)});
  int32_t st;
  if (tap.Scripted(&st)) return st;
  return tap.After(Open(tap.backend(), name, 0, handle));
}
#endif

#ifndef QVFPDD_OMIT_open_ext
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open_ext(const char* name, uint32_t flags, qvfpdd_handle* handle) {
  Tap tap("qvfpdd_open_ext", {kit::A(name), kit::A(flags), kit::A(handle), handle ? *handle : ~0ull});
  if (name) tap.Blob(name, strnlen(name, kMaxBlob - 1) + 1);
  // A scripted size is the handle the answer leaves behind.
  uint32_t scripted_handle = 0xFFFFFFFFu;
  int32_t st;
  if (tap.Scripted(&st, &scripted_handle)) {
    if (handle && scripted_handle != 0xFFFFFFFFu) *handle = scripted_handle;
    return st;
  }
  st = tap.After(Open(tap.backend(), name, flags, handle), &scripted_handle);
  if (handle && scripted_handle != 0xFFFFFFFFu) *handle = scripted_handle;
  return st;
}
#endif

// An entry point that takes the handle alone.
#define QVFPDD_HANDLE_ENTRY(name, work)                                                                \
  QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_##name(qvfpdd_handle handle) {                              \
    return Plain("qvfpdd_" #name, {kit::A(handle)}, [&](ReaderBackend& b) { return b.work(handle); }); \
  }

#ifndef QVFPDD_OMIT_close
QVFPDD_HANDLE_ENTRY(close, Close)
#endif

#ifndef QVFPDD_OMIT_get_device_status
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_status(qvfpdd_handle handle, qvfpdd_status* status) {
  return SizedRecordEntry("qvfpdd_get_device_status", handle, status,
                          [](ReaderBackend& b, qvfpdd_handle h, qvfpdd_status* r) { return b.Status(h, r); });
}
#endif

#ifndef QVFPDD_OMIT_get_device_capabilities
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) {
  return SizedRecordEntry("qvfpdd_get_device_capabilities", handle, caps,
                          [](ReaderBackend& b, qvfpdd_handle h, qvfpdd_capabilities* r) {
                            return b.Capabilities(h, r);
                          });
}
#endif

#ifndef QVFPDD_OMIT_capture
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                 uint32_t option, qvfpdd_capture_result* result,
                                                 uint32_t* image_size, uint8_t* image) {
  Tap tap("qvfpdd_capture", {kit::A(handle), kit::A(settings), kit::A(option), kit::A(result),
                             image_size ? *image_size : ~0ull, kit::A(image)});
  return Capture(tap, handle, settings, option, false, result, image_size, image);
}
#endif

#ifndef QVFPDD_OMIT_capture_async
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture_async(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                       uint32_t option, void* context) {
  return Plain("qvfpdd_capture_async", {kit::A(handle), kit::A(settings), kit::A(option), kit::A(context)},
               [&](ReaderBackend& b) { return b.CaptureAsync(handle); });
}
#endif

#ifndef QVFPDD_OMIT_cancel
QVFPDD_HANDLE_ENTRY(cancel, Cancel)
#endif
#ifndef QVFPDD_OMIT_start_stream
QVFPDD_HANDLE_ENTRY(start_stream, StartStream)
#endif
#ifndef QVFPDD_OMIT_stop_stream
QVFPDD_HANDLE_ENTRY(stop_stream, StopStream)
#endif

#ifndef QVFPDD_OMIT_get_stream_image
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_stream_image(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                          qvfpdd_capture_result* result, uint32_t* image_size,
                                                          uint8_t* image) {
  Tap tap("qvfpdd_get_stream_image", {kit::A(handle), kit::A(settings), kit::A(result),
                                      image_size ? *image_size : ~0ull, kit::A(image)});
  // A frame waits for the next image, until stop_stream or cancel.
  return Capture(tap, handle, settings, QVFPDD_WAIT_FOREVER, true, result, image_size, image);
}
#endif

#ifndef QVFPDD_OMIT_reset
QVFPDD_HANDLE_ENTRY(reset, Reset)
#endif
#ifndef QVFPDD_OMIT_calibrate
QVFPDD_HANDLE_ENTRY(calibrate, Calibrate)
#endif

#ifndef QVFPDD_OMIT_led_config
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_config(qvfpdd_handle handle, uint32_t led, uint32_t config) {
  return Plain("qvfpdd_led_config", {kit::A(handle), kit::A(led), kit::A(config)},
               [&](ReaderBackend& b) { return b.Led(handle, led, config, true); });
}
#endif

#ifndef QVFPDD_OMIT_led_ctrl
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_ctrl(qvfpdd_handle handle, uint32_t led, uint32_t state) {
  return Plain("qvfpdd_led_ctrl", {kit::A(handle), kit::A(led), kit::A(state)},
               [&](ReaderBackend& b) { return b.Led(handle, led, state, false); });
}
#endif

#ifndef QVFPDD_OMIT_set_parameter
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_set_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* bytes) {
  Tap tap("qvfpdd_set_parameter", {kit::A(handle), kit::A(id), kit::A(count), kit::A(bytes)});
  if (bytes) tap.Blob(bytes, count);
  int32_t st;
  if (tap.Scripted(&st)) return st;
  return tap.After(tap.backend().SetParameter(handle, id, count, bytes));
}
#endif

#ifndef QVFPDD_OMIT_get_parameter
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* buffer) {
  return Plain("qvfpdd_get_parameter", {kit::A(handle), kit::A(id), kit::A(count), kit::A(buffer)},
               [&](ReaderBackend& b) { return b.GetParameter(handle, id, count, buffer); });
}
#endif

}  // extern "C"
