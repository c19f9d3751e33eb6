// The reader library over libfprint: the devices of one FpContext, the handles open on
// them, and the captures in flight. Every libfprint call runs on the GLib thread
// (glib_loop.h); callers wait on their own operation only, under one mutex that is never
// held while libfprint runs, so a capture on one reader never blocks a call on another and
// a cancel from any thread reaches a waiting capture at once.
#ifndef QVFPRINT_LIBRARY_H
#define QVFPRINT_LIBRARY_H

#include <fprint.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "errors.h"
#include "glib_loop.h"
#include "qvfprint_kit.h"
#include "reader_front.h"

namespace qvfprint {

// One libfprint device of the context, from enumeration (or hot-plug) until exit.
struct Device {
  FpDevice* fp = nullptr;  // a reference of ours, used and dropped on the GLib thread
  std::string name;        // what enumeration reports and open takes: unique per context
  std::string driver, device_id, product;
  uint32_t features = 0;
  uint32_t scan_type = 0;
  gulong finger_handler = 0;
  // Under Library::mu_:
  bool removed = false;
  bool in_use = false;          // a handle is open on it (libfprint opens a device once)
  uint32_t resolution = 0;      // ppi of its last image; 0 before the first
  uint32_t finger_flags = 0;    // FpFingerStatusFlags as last notified
  struct CaptureOp* active = nullptr;  // the capture running on it
};

// One capture (or stream frame) in flight; its outcome, under Library::mu_.
struct CaptureOp {
  CaptureOp();
  ~CaptureOp();
  GCancellable* cancellable;
  bool done = false;
  bool ready = false;       // the device asked for the finger
  bool timed_out = false;   // cancelled because the caller's wait ran out
  bool cancel_posted = false;  // a cancel is on its way to the GLib thread, or has run there
  bool got_image = false;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  double ppmm = 0;
  uint32_t error_domain = 0;  // a GQuark; 0 with got_image false and cancelled true
  int error_code = 0;
  bool cancelled = false;
  std::string error_message;
};

// An open handle.
struct Reader {
  qvfpdd_handle handle = 0;
  std::shared_ptr<Device> device;
  uint32_t index = 0;  // the device's place in enumeration, for the result record
  std::shared_ptr<CaptureOp> op;
  bool streaming = false;
  bool closed = false;
  // A captured image not yet delivered because the caller's buffer was too small: the
  // next capture call takes it without waiting.
  bool pending = false;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, ppi = 0;
};

// The backend of the shared reader front (reader_front.h), which has checked the arguments
// of every call that reaches it.
class Library final : public kit::ReaderBackend {
 public:
  static Library& Instance();

  // Every entry point starts with the thread's last error cleared, so that
  // qvfpdd_last_error afterwards tells what that call met.
  void Begin(const char*) override { ClearLastError(); }
  bool Scripted() const override { return false; }
  int32_t Init() override;
  int32_t Exit() override;
  int32_t QueryDevices(uint32_t* count, qvfpdd_device_info* records) override;
  int32_t Open(const char* name, uint32_t flags, qvfpdd_handle* handle) override;
  int32_t Close(qvfpdd_handle handle) override;
  int32_t Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) override;
  int32_t Status(qvfpdd_handle handle, qvfpdd_status* status) override;
  int32_t Capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings, uint32_t wait_ms, bool stream,
                  qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) override;
  int32_t Cancel(qvfpdd_handle handle) override;
  int32_t StartStream(qvfpdd_handle handle) override;
  int32_t StopStream(qvfpdd_handle handle) override;
  // libfprint has no asynchronous capture, reset, calibration, LEDs or reader parameters:
  // the handle's status, else not supported.
  int32_t CaptureAsync(qvfpdd_handle handle) override { return NotSupported(handle); }
  int32_t Reset(qvfpdd_handle handle) override { return NotSupported(handle); }
  int32_t Calibrate(qvfpdd_handle handle) override { return NotSupported(handle); }
  int32_t Led(qvfpdd_handle handle, uint32_t, uint32_t, bool) override { return NotSupported(handle); }
  int32_t SetParameter(qvfpdd_handle handle, uint32_t, uint32_t, uint8_t*) override { return NotSupported(handle); }
  int32_t GetParameter(qvfpdd_handle handle, uint32_t, uint32_t, uint8_t*) override { return NotSupported(handle); }
  int32_t NotSupported(qvfpdd_handle handle);
  int32_t WaitReady(qvfpdd_handle handle, uint32_t timeout_ms);
  // Cancels posted to the GLib thread and not yet run there (each holds a GLib source).
  int PendingCancels() const { return pending_cancels_.load(); }

  // GLib-thread callbacks (static trampolines pass the library back in).
  void OnFingerStatus(Device* device);
  void OnDeviceAdded(FpDevice* fp);
  void OnDeviceRemoved(FpDevice* fp);
  void OnCaptured(Device* device, const std::shared_ptr<CaptureOp>& op, FpImage* image, GError* error);

 private:
  Library() = default;
  // Under mu_: the open reader of `handle`, or null.
  Reader* Find(qvfpdd_handle handle);
  // Under mu_: the status of a call on `handle` before any work (0 when it may go on).
  int32_t Check(qvfpdd_handle handle, Reader** reader);
  void AddDevice(FpDevice* fp);
  // Under mu_: has the GLib thread cancel the operation, once however often it is asked.
  void RequestCancel(const std::shared_ptr<CaptureOp>& op);
  // Starts an asynchronous libfprint call on the GLib thread and waits for its end; the
  // error (owned by the caller) or null.
  GError* Await(const std::function<void(GAsyncReadyCallback, gpointer)>& start,
                const std::function<gboolean(GAsyncResult*, GError**)>& finish);
  // fp_device_open (open) or fp_device_close, awaited.
  GError* OpenOrClose(FpDevice* fp, bool open);
  int32_t Deliver(Reader* r, const qvfpdd_capture_settings* settings, qvfpdd_capture_result* result,
                  uint32_t* image_size, uint8_t* image);

  std::mutex lifecycle_mu_;  // init and exit, one at a time
  GlibLoop loop_;
  FpContext* context_ = nullptr;  // GLib thread only

  std::atomic<int> pending_cancels_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  bool initialized_ = false;
  int in_flight_ = 0;  // caller threads waiting inside a call; exit waits for none
  std::vector<std::shared_ptr<Device>> devices_;
  std::map<qvfpdd_handle, std::shared_ptr<Reader>> readers_;
  uint64_t next_handle_ = 1;
};

}  // namespace qvfprint

#endif
