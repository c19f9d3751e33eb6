// The 21 entry points of the stand-in reader library. Each one appends its name to the call
// log, records its call (arguments, and copies of the records it received) for the test
// control, answers a scripted status when one is due, and otherwise does the simulator's work.
//
// Variants of the library for loading tests leave chosen entry points out: building with
// QVFPDD_OMIT_<name> (for instance QVFPDD_OMIT_led_ctrl) drops qvfpdd_<name>.
#include <string.h>

#include "kit_control.h"
#include "qvfpdd_kit.h"
#include "sim.h"

using qvfpdd::Simulator;

#include <type_traits>

// The definitions below must keep the types the module resolves them as.
#define QVFPDD_SAME_TYPE(name) \
  static_assert(std::is_same<decltype(&qvfpdd_##name), qvfpdd_##name##_fn>::value, "qvfpdd_" #name);
// Checked at compile time only. decltype never evaluates or links the function, so the header
// declaration is enough and a build that omits an entry point still passes. A changed parameter or
// return type stops the build here instead of failing in a module that resolves the name at run
// time.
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

// Copies of large records are capped: the test control keeps them in memory.
constexpr size_t kMaxBlob = 1u << 20;

// Marks the library's load and unload in the call log, so tests see a real unload, and reads
// the configuration at load, so its scripts answer the very first call.
struct LoadMark {
  // Runs in the library's static initialization, before a loader can resolve an entry point. The
  // mark is logged first, so it precedes anything that building the simulator does.
  LoadMark() {
    qvfpdd::LogCall("load");
    Simulator::Instance();
  }
  // The simulator is released first because its answer decides whether the control may go too: on
  // false, the control's records stay in place for the thread still inside.
  ~LoadMark() {
    qvfpdd::LogCall("unload");
    // What the library holds goes with it, unless a thread still waits inside it.
    if (Simulator::Release()) kit::Control::Release();
  }
} g_load_mark;

// Declared ahead of the real work in each entry point, so a call is logged and recorded even when
// a script answers it or its arguments are rejected. The comma expression logs the name first and
// then yields that same name to the Call constructor.
struct Entry {
  Entry(const char* fn, std::initializer_list<uint64_t> args) : call((qvfpdd::LogCall(fn), fn), args) {}
  kit::Call call;
};

Simulator& Sim() { return Simulator::Instance(); }

// Reads through s unchecked, so the caller must have ruled out null; CaptureCommon does this
// before calling. It also fixes the meaning of two neutral fields: setting1 is the resolution and
// setting2 the finger position.
qvfpdd::CaptureRequest Request(const qvfpdd_capture_settings* s, uint32_t wait_ms, bool stream) {
  qvfpdd::CaptureRequest r;
  r.format = s->image_format;
  r.resolution = s->setting1;
  r.finger_position = s->setting2;
  r.wait_ms = wait_ms;
  r.stream = stream;
  return r;
}

// The size field is left as the caller set it. Quality goes to word_8 and the result word to
// word_12, and the order of more[] is part of the record layout: a 300 by 400 image gives more[0]
// = 300 and more[1] = 400.
void FillResult(qvfpdd_capture_result* result, const qvfpdd::CaptureOutcome& o) {
  result->image_delivered = o.delivered ? 1u : 0u;
  result->word_8 = o.quality;
  result->word_12 = o.result;
  result->more[0] = o.width;
  result->more[1] = o.height;
  result->more[2] = o.resolution;
  result->more[3] = o.impression;
  result->more[4] = o.reader;
}

// The shared body of the waiting capture and the stream image. It works on the entry point's own
// Call, so the record stays under the name the caller used.
int32_t CaptureCommon(kit::Call& call, qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                      uint32_t wait_ms, qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image,
                      bool stream) {
  // Both records are copied before any check, so a test can inspect even those that are refused.
  // The copy length is the compiled struct size; the record's own size field is only compared
  // further down.
  if (settings) call.Blob(settings, sizeof *settings);
  if (result) call.Blob(result, sizeof *result);
  int32_t st;
  // A scripted answer skips validation, the simulator and After, and leaves the result record
  // untouched. image_size is passed along so that a script can set the size as well.
  if (call.Scripted(&st, image_size)) return st;
  // The null tests must come first, since the size tests dereference the same pointers. Sizes must
  // match exactly. image_size and image are not tested here but go on to the simulator as given.
  if (settings == nullptr || result == nullptr || settings->size != sizeof *settings || result->size != sizeof *result)
    return call.After(QVFPDD_E_INVALID_PARAMETER, image_size);
  qvfpdd::CaptureOutcome outcome;
  st = Sim().Capture(handle, Request(settings, wait_ms, stream), image_size, image, &outcome);
  // On any other status, including the one for a buffer that is too small, the result record keeps
  // what the caller put in it.
  if (st == QVFPDD_OK) FillResult(result, outcome);
  return call.After(st, image_size);
}

}  // namespace

extern "C" {

#ifndef QVFPDD_OMIT_version
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_version(uint32_t* version) {
  Entry e("qvfpdd_version", {kit::A(version)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  // Tested only after the script has had its turn, so a scripted status wins even over a null
  // pointer.
  if (version == nullptr) return e.call.After(QVFPDD_E_INVALID_PARAMETER);
  *version = 0x00010000u;  // 1.0
  return e.call.After(QVFPDD_OK);
}
#endif

#ifndef QVFPDD_OMIT_init
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_init(void) {
  Entry e("qvfpdd_init", {});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  // What the caller gets is the status After returns, which need not be the one the simulator
  // gave.
  return e.call.After(Sim().Init());
}
#endif

#ifndef QVFPDD_OMIT_exit
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_exit(void) {
  Entry e("qvfpdd_exit", {});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  return e.call.After(Sim().Exit());
}
#endif

#ifndef QVFPDD_OMIT_query_devices
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_query_devices(uint32_t* count, qvfpdd_device_info* records) {
  // Read before the work, because count is also an output: the record must show the room the
  // caller offered, not the number reported back. A null count is recorded as 0.
  const uint32_t capacity = count ? *count : 0;
  Entry e("qvfpdd_query_devices", {kit::A(capacity), kit::A(records)});
  // The product is formed in size_t and capped. A count of 2,000,000 records, for example, exceeds
  // the cap, so only the first 1,048,576 bytes are copied.
  if (records && capacity > 0)
    e.call.Blob(records, static_cast<size_t>(capacity) * sizeof *records < kMaxBlob
                             ? static_cast<size_t>(capacity) * sizeof *records
                             : kMaxBlob);
  int32_t st;
  if (e.call.Scripted(&st, count)) return st;
  // The query is an argument of After and so finishes first; After then sees the count as the
  // query left it.
  return e.call.After(Sim().QueryDevices(count, records), count);
}
#endif

#ifndef QVFPDD_OMIT_open
// Same as qvfpdd_open_ext with no flags, but a script can only choose the status here, not the
// handle, and the name is recorded as a pointer without its text.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open(const char* name, qvfpdd_handle* handle) {
  Entry e("qvfpdd_open", {kit::A(name), kit::A(handle)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  return e.call.After(Sim().Open(name, 0, handle));
}
#endif

#ifndef QVFPDD_OMIT_open_ext
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_open_ext(const char* name, uint32_t flags, qvfpdd_handle* handle) {
  // The last argument is the value the handle variable held before the call, or all ones when the
  // pointer is null.
  Entry e("qvfpdd_open_ext", {kit::A(name), kit::A(flags), kit::A(handle), handle ? *handle : ~0ull});
  // The copy includes the terminating NUL: "abc" gives 4 bytes. Stopping the scan at kMaxBlob - 1
  // keeps the total within kMaxBlob, in which case a longer name is cut without its NUL.
  if (name) e.call.Blob(name, strnlen(name, kMaxBlob - 1) + 1);
  // A scripted size is the handle the answer leaves behind.
  uint32_t scripted_handle = 0xFFFFFFFFu;
  int32_t st;
  // 0xFFFFFFFF means that the script named no handle, so it cannot be scripted as one. With a
  // scripted size of 7 the caller receives handle 7 although the simulator opened nothing.
  if (e.call.Scripted(&st, &scripted_handle)) {
    if (handle && scripted_handle != 0xFFFFFFFFu) *handle = scripted_handle;
    return st;
  }
  st = Sim().Open(name, flags, handle);
  // Second chance for a script, after the real open: a handle set here replaces the one Open
  // stored, whatever the status.
  st = e.call.After(st, &scripted_handle);
  if (handle && scripted_handle != 0xFFFFFFFFu) *handle = scripted_handle;
  return st;
}
#endif

// Defines an entry point that takes only a handle. QVFPDD_HANDLE_ENTRY(close, Close) yields
// qvfpdd_close, logged under that name and answered by Sim().Close(handle). The work must be a
// Simulator method taking just the handle and returning a status.
#define QVFPDD_HANDLE_ENTRY(name, work)                                      \
  QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_##name(qvfpdd_handle handle) {    \
    Entry e("qvfpdd_" #name, {kit::A(handle)});                              \
    int32_t st;                                                              \
    if (e.call.Scripted(&st)) return st;                                     \
    return e.call.After(Sim().work(handle));                                 \
  }

#ifndef QVFPDD_OMIT_close
QVFPDD_HANDLE_ENTRY(close, Close)
#endif

#ifndef QVFPDD_OMIT_get_device_status
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_status(qvfpdd_handle handle, qvfpdd_status* status) {
  // Kept aside because the size field is also where a script or After can put a size; the record
  // must show what the caller passed.
  const uint32_t size = status ? status->size : 0;
  Entry e("qvfpdd_get_device_status", {kit::A(handle), kit::A(status), kit::A(size)});
  if (status) e.call.Blob(status, size < kMaxBlob ? size : kMaxBlob);
  int32_t st;
  if (e.call.Scripted(&st, status ? &status->size : nullptr)) return st;
  return e.call.After(Sim().Status(handle, status), status ? &status->size : nullptr);
}
#endif

#ifndef QVFPDD_OMIT_get_device_capabilities
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_device_capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) {
  const uint32_t size = caps ? caps->size : 0;
  Entry e("qvfpdd_get_device_capabilities", {kit::A(handle), kit::A(caps), kit::A(size)});
  // The length comes from the record's size field, not from sizeof, because a capabilities record
  // may be longer than the struct. The caller must therefore set size and own that many bytes.
  if (caps) e.call.Blob(caps, size < kMaxBlob ? size : kMaxBlob);
  int32_t st;
  if (e.call.Scripted(&st, caps ? &caps->size : nullptr)) return st;
  return e.call.After(Sim().Capabilities(handle, caps), caps ? &caps->size : nullptr);
}
#endif

#ifndef QVFPDD_OMIT_capture
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                 uint32_t option, qvfpdd_capture_result* result,
                                                 uint32_t* image_size, uint8_t* image) {
  // The buffer size is recorded by value, since the capture may overwrite it. All ones in 64 bits
  // stands for a null pointer and cannot be confused with a real 32-bit size.
  Entry e("qvfpdd_capture", {kit::A(handle), kit::A(settings), kit::A(option), kit::A(result),
                             image_size ? *image_size : ~0ull, kit::A(image)});
  return CaptureCommon(e.call, handle, settings, option, result, image_size, image, false);
}
#endif

#ifndef QVFPDD_OMIT_capture_async
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_capture_async(qvfpdd_handle handle, const qvfpdd_capture_settings* settings,
                                                       uint32_t option, void* context) {
  Entry e("qvfpdd_capture_async", {kit::A(handle), kit::A(settings), kit::A(option), kit::A(context)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  // The handle is not looked at, so a closed one gets this same status.
  return e.call.After(QVFPDD_E_NOT_SUPPORTED);  // only the waiting capture is simulated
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
  Entry e("qvfpdd_get_stream_image", {kit::A(handle), kit::A(settings), kit::A(result),
                                      image_size ? *image_size : ~0ull, kit::A(image)});
  // A stream image takes no wait option: the wait is 0, and the stream flag tells the simulator
  // which kind of capture this is.
  return CaptureCommon(e.call, handle, settings, 0, result, image_size, image, true);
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
  Entry e("qvfpdd_led_config", {kit::A(handle), kit::A(led), kit::A(config)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  // Both LED entry points share Led; the last argument is true for a configuration and false for a
  // state change.
  return e.call.After(Sim().Led(handle, led, config, true));
}
#endif

#ifndef QVFPDD_OMIT_led_ctrl
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_led_ctrl(qvfpdd_handle handle, uint32_t led, uint32_t state) {
  Entry e("qvfpdd_led_ctrl", {kit::A(handle), kit::A(led), kit::A(state)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  return e.call.After(Sim().Led(handle, led, state, false));
}
#endif

#ifndef QVFPDD_OMIT_set_parameter
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_set_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* bytes) {
  Entry e("qvfpdd_set_parameter", {kit::A(handle), kit::A(id), kit::A(count), kit::A(bytes)});
  // Must stay ahead of the scribbling below, so that the record holds the bytes as the caller sent
  // them.
  if (bytes) e.call.Blob(bytes, count < kMaxBlob ? count : kMaxBlob);
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  // The status is held in st while the bytes are inverted, for example 0x05 to 0xFA. This happens
  // whether or not the parameter was accepted, but not after a scripted answer, which has already
  // returned.
  st = Sim().SetParameter(handle, id, count, bytes);
  // A reader that scribbles over what it was given: the caller must not see it.
  if (bytes && Sim().ScribbleParameters())
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
  return e.call.After(st);
}
#endif

#ifndef QVFPDD_OMIT_get_parameter
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_get_parameter(qvfpdd_handle handle, uint32_t id, uint32_t count,
                                                       uint8_t* buffer) {
  // The buffer is an output, so only its address and length are recorded, with no copy of its
  // contents.
  Entry e("qvfpdd_get_parameter", {kit::A(handle), kit::A(id), kit::A(count), kit::A(buffer)});
  int32_t st;
  if (e.call.Scripted(&st)) return st;
  return e.call.After(Sim().GetParameter(handle, id, count, buffer));
}
#endif

}  // extern "C"
