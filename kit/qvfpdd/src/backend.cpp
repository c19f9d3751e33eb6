// The simulator as the backend of the shared reader front (reader_front.h): every entry point
// appends its name to the call log and keeps the test control's call records and scripts,
// and the work is the simulator's.
#include "kit_control.h"
#include "qvfpdd_kit.h"
#include "reader_front.h"
#include "sim.h"

using qvfpdd::Simulator;

namespace {

// Marks the library's load and unload in the call log, so tests see a real unload, and reads
// the configuration at load, so its scripts answer the very first call.
struct LoadMark {
  LoadMark() {
    qvfpdd::LogCall("load");
    Simulator::Instance();
  }
  ~LoadMark() {
    qvfpdd::LogCall("unload");
    // What the library holds goes with it, unless a thread still waits inside it.
    if (Simulator::Release()) kit::Control::Release();
  }
} g_load_mark;

qvfpdd::CaptureRequest Request(const qvfpdd_capture_settings* s, uint32_t wait_ms, bool stream) {
  qvfpdd::CaptureRequest r;
  r.format = s->image_format;
  r.resolution = s->resolution;
  r.finger_position = s->finger_position;
  r.wait_ms = wait_ms;
  r.stream = stream;
  return r;
}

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

class SimBackend final : public kit::ReaderBackend {
 public:
  void Begin(const char* fn) override { qvfpdd::LogCall(fn); }
  bool Scripted() const override { return true; }

  int32_t Init() override { return Sim().Init(); }
  int32_t Exit() override { return Sim().Exit(); }
  int32_t QueryDevices(uint32_t* count, qvfpdd_device_info* records) override {
    return Sim().QueryDevices(count, records);
  }
  int32_t Open(const char* name, uint32_t flags, qvfpdd_handle* handle) override {
    return Sim().Open(name, flags, handle);
  }
  int32_t Close(qvfpdd_handle handle) override { return Sim().Close(handle); }
  int32_t Status(qvfpdd_handle handle, qvfpdd_status* status) override { return Sim().Status(handle, status); }
  int32_t Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) override {
    return Sim().Capabilities(handle, caps);
  }
  int32_t Capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings, uint32_t wait_ms, bool stream,
                  qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) override {
    qvfpdd::CaptureOutcome outcome;
    const int32_t st = Sim().Capture(handle, Request(settings, wait_ms, stream), image_size, image, &outcome);
    if (st == QVFPDD_OK) FillResult(result, outcome);
    return st;
  }
  int32_t CaptureAsync(qvfpdd_handle) override { return QVFPDD_E_NOT_SUPPORTED; }  // only the waiting capture
  int32_t Cancel(qvfpdd_handle handle) override { return Sim().Cancel(handle); }
  int32_t StartStream(qvfpdd_handle handle) override { return Sim().StartStream(handle); }
  int32_t StopStream(qvfpdd_handle handle) override { return Sim().StopStream(handle); }
  int32_t Reset(qvfpdd_handle handle) override { return Sim().Reset(handle); }
  int32_t Calibrate(qvfpdd_handle handle) override { return Sim().Calibrate(handle); }
  int32_t Led(qvfpdd_handle handle, uint32_t led, uint32_t value, bool config) override {
    return Sim().Led(handle, led, value, config);
  }
  int32_t SetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* bytes) override {
    const int32_t st = Sim().SetParameter(handle, id, count, bytes);
    // A reader that scribbles over what it was given: the caller must not see it.
    if (bytes && Sim().ScribbleParameters())
      for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    return st;
  }
  int32_t GetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* buffer) override {
    return Sim().GetParameter(handle, id, count, buffer);
  }

 private:
  static Simulator& Sim() { return Simulator::Instance(); }
};

}  // namespace

kit::ReaderBackend& kit::TheReaderBackend() {
  static SimBackend backend;  // no state of its own: the simulator holds the readers
  return backend;
}
