/*
 * Serves fingerprint readers through libfprint, turning its asynchronous operations into calls
 * that block the caller. Device work is posted to the one GLib thread, while the calling thread
 * waits on cv_ until a callback reports the end. mu_ guards readers, devices and capture state,
 * and is released during these waits, so another thread can cancel or close. Init must come first:
 * it starts the loop and enumerates devices. Open then yields a handle, Capture fills the reader's
 * pending image and Deliver hands it out. Exit refuses new calls, ends running captures, and only
 * then releases devices and stops the loop.
 */
#include "library.h"

#include <math.h>
#include <signal.h>
#include <string.h>

#include <chrono>

#include "errors.h"
#include "image_record.h"
#include "texts.h"

namespace qvfprint {

namespace {

constexpr uint64_t kHandleTag = 0x5156465200000000ull;  // "QVFR" in the top bytes
constexpr uint32_t kDefaultPpi = 500;  // what a device that reports no resolution gets
constexpr uint32_t kStatusSize = QVFPDD_STATUS_FIXED + 4;  // vendor data: the finger flags

// Converts pixels per millimetre to pixels per inch. The negated test also catches NaN, which
// "ppmm <= 0" would let through. For example 19.685 * 25.4 = 499.999, which lround turns into 500,
// where a plain cast would give 499.
uint32_t PpiOf(double ppmm) {
  if (!(ppmm > 0)) return kDefaultPpi;
  return static_cast<uint32_t>(lround(ppmm * 25.4));
}

// Zero means that no image has told the resolution yet. Capture stores the real value with the
// first image, so the answer can change after it.
uint32_t ResolutionOf(const Device& d) { return d.resolution ? d.resolution : kDefaultPpi; }

// "<product> [<driver> <device id>]": libfprint's device id tells two readers of one
// model apart (for USB it is the port path), so the name is unique and stays the same for
// a reader left where it is.
std::string ReaderName(const Device& d) { return d.product + " [" + d.driver + " " + d.device_id + "]"; }

// data is the raw Device pointer AddDevice registered. It stays valid because Exit disconnects
// this handler before it drops its devices.
void FingerStatusChanged(GObject* object, GParamSpec*, gpointer data) {
  Library::Instance().OnFingerStatus(static_cast<Device*>(data));
}

void DeviceAdded(FpContext*, FpDevice* fp, gpointer) { Library::Instance().OnDeviceAdded(fp); }
void DeviceRemoved(FpContext*, FpDevice* fp, gpointer) { Library::Instance().OnDeviceRemoved(fp); }

// Carries one capture through libfprint's C callback. Its share of op keeps the operation alive
// until the callback has run; the device is a plain pointer, kept alive because Exit waits for
// captures in flight before it frees devices.
struct CaptureCall {
  Device* device;
  std::shared_ptr<CaptureOp> op;
};

// Takes back ownership of the call, so it is freed on return. OnCaptured copies the pixels and the
// error text, which is why image and error can be released straight after it.
void CaptureDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<CaptureCall> call(static_cast<CaptureCall*>(data));
  GError* error = nullptr;
  FpImage* image = fp_device_capture_finish(FP_DEVICE(source), res, &error);
  Library::Instance().OnCaptured(call->device, call->op, image, error);
  if (image) g_object_unref(image);
  if (error) g_error_free(error);
}

// Lives on the stack of Await, which does not return before done is set.
struct AwaitCall {
  std::mutex* mu;
  std::condition_variable* cv;
  const std::function<gboolean(GAsyncResult*, GError**)>* finish;
  bool done = false;
  GError* error = nullptr;
};

void AwaitDone(GObject*, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<AwaitCall*>(data);
  GError* error = nullptr;
  // Await's callers read a null error as success, so a failure that brings no error gets a general
  // one.
  if (!(*call->finish)(res, &error) && error == nullptr)
    error = g_error_new_literal(FP_DEVICE_ERROR, FP_DEVICE_ERROR_GENERAL, "failed without an error");
  // done is set under the waiter's mutex, so Await cannot wake and destroy the call while its
  // fields are still being written.
  std::lock_guard<std::mutex> lock(*call->mu);
  call->error = error;
  call->done = true;
  call->cv->notify_all();
}

// Reports a capture that ended without an image. The first four bytes of the record stay as the
// caller set them; the rest is cleared before the outcome goes in.
void FillNoImage(qvfpdd_capture_result* result, uint32_t outcome, uint32_t index) {
  memset(reinterpret_cast<uint8_t*>(result) + 4, 0, sizeof *result - 4);
  result->word_12 = outcome;
  result->more[4] = index;
}

// GIO sets SIGPIPE to be ignored when its socket class is first used (libfprint's virtual
// devices and some drivers make sockets); a JVM checks that its own handler is still there.
// GIO sends with MSG_NOSIGNAL, so the handler the process had is put back, once, after the
// class is made. GLib thread only.
void KeepSigpipeHandler() {
  // Set before the work, so neither a failed sigaction nor a later Init after an Exit tries again.
  // A plain bool is enough on a single thread.
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction before;
  if (sigaction(SIGPIPE, nullptr, &before) != 0) return;
  // Taking and dropping a class reference forces the class to be set up now, between reading the
  // old handler and putting it back.
  g_type_class_unref(g_type_class_ref(G_TYPE_SOCKET));
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace

// The operation owns one reference to its cancellable. RequestCancel takes another for its posted
// task, which may run after the operation is gone.
CaptureOp::CaptureOp() : cancellable(g_cancellable_new()) {}
CaptureOp::~CaptureOp() { g_object_unref(cancellable); }

Library& Library::Instance() {
  // Never destroyed: at process exit a thread may still be inside a call.
  static Library* library = new Library();
  return *library;
}

// Needs mu_ held. The plain pointer is good only while the lock is, since Close or Exit may erase
// the reader once it is released.
Reader* Library::Find(qvfpdd_handle handle) {
  auto it = readers_.find(handle);
  return it == readers_.end() ? nullptr : it->second.get();
}

// Common entry test, with mu_ held: a library that is not initialised is reported before an
// unknown handle. The reader is set only when the first test passes.
int32_t Library::Check(qvfpdd_handle handle, Reader** reader) {
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  *reader = Find(handle);
  return *reader ? QVFPDD_OK : QVFPDD_E_INVALID_HANDLE;
}

// ---- lifecycle ---------------------------------------------------------------------------

void Library::AddDevice(FpDevice* fp) {
  auto d = std::make_shared<Device>();
  // This reference is released in Exit, on the GLib thread.
  d->fp = FP_DEVICE(g_object_ref(fp));
  const char* driver = fp_device_get_driver(fp);
  const char* id = fp_device_get_device_id(fp);
  const char* product = fp_device_get_name(fp);
  d->driver = driver ? driver : "";
  d->device_id = id ? id : "";
  d->product = product ? product : "";
  d->name = ReaderName(*d);
  d->features = static_cast<uint32_t>(fp_device_get_features(fp));
  d->scan_type = static_cast<uint32_t>(fp_device_get_scan_type(fp));
  // The signal connected below reports changes only, so the starting value is read here.
  d->finger_flags = static_cast<uint32_t>(fp_device_get_finger_status(fp));
  d->finger_handler = g_signal_connect(fp, "notify::finger-status", G_CALLBACK(FingerStatusChanged), d.get());
  // The lock covers just the insertion; until then no other thread can see the device.
  std::lock_guard<std::mutex> lock(mu_);
  devices_.push_back(std::move(d));
}

int32_t Library::Init() {
  // Held for the whole call, so Init and Exit never overlap. mu_ is taken only briefly, because
  // OnDeviceAdded needs it on the GLib thread while this thread waits in Run; holding it there
  // would deadlock.
  std::lock_guard<std::mutex> life(lifecycle_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (initialized_) return QVFPDD_OK;
  }
  if (!loop_.Start()) {
    Fail(FP_DEVICE_ERROR, FP_DEVICE_ERROR_GENERAL,
         "GLib's global-default main context is owned by another thread of this process");
    return QVFPRINT_E_CONTEXT;
  }
  loop_.Run([this] {
    KeepSigpipeHandler();
    context_ = fp_context_new();
    g_signal_connect(context_, "device-added", G_CALLBACK(DeviceAdded), nullptr);
    g_signal_connect(context_, "device-removed", G_CALLBACK(DeviceRemoved), nullptr);
    // Enumerates on first use (the virtual device appears here when FP_VIRTUAL_IMAGE is set),
    // announcing each device found through device-added as well.
    GPtrArray* found = fp_context_get_devices(context_);
    // A device can arrive here and through the signal; OnDeviceAdded keeps one entry for each
    // FpDevice pointer.
    for (guint i = 0; found && i < found->len; ++i) OnDeviceAdded(FP_DEVICE(g_ptr_array_index(found, i)));
  });
  std::lock_guard<std::mutex> lock(mu_);
  // Set last, so other calls are refused until enumeration is complete.
  initialized_ = true;
  return QVFPDD_OK;
}

int32_t Library::Exit() {
  std::lock_guard<std::mutex> life(lifecycle_mu_);
  std::vector<std::shared_ptr<Device>> devices;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
    // New calls are refused from here; every wait in flight is ended and awaited.
    initialized_ = false;
    for (auto& entry : readers_) {
      // A Capture woken by this cancel still holds its reader and sees from closed that the handle
      // is gone.
      entry.second->closed = true;
      if (entry.second->op) RequestCancel(entry.second->op);
    }
    readers_.clear();
    // Waits for captures, opens and closes that have counted themselves in. The wait releases mu_,
    // which they need to finish.
    cv_.wait(lock, [this] { return in_flight_ == 0; });
    devices.swap(devices_);
  }
  // Closes what is still open, including a device whose Open finished after initialized_ was
  // cleared. This runs without mu_, since Await takes it, and before Stop, since it needs the GLib
  // thread.
  for (auto& d : devices) {
    bool open = false;
    loop_.Run([&] { open = fp_device_is_open(d->fp) != FALSE; });
    if (!open) continue;
    GError* error = OpenOrClose(d->fp, false);
    if (error) g_error_free(error);  // a device gone meanwhile cannot be closed, nor needs to be
  }
  loop_.Run([&] {
    for (auto& d : devices) {
      // Handlers go before the references, so no signal can reach a Device that is about to be
      // freed.
      g_signal_handler_disconnect(d->fp, d->finger_handler);
      g_object_unref(d->fp);
      d->fp = nullptr;
    }
    g_signal_handlers_disconnect_by_func(context_, reinterpret_cast<gpointer>(DeviceAdded), nullptr);
    g_signal_handlers_disconnect_by_func(context_, reinterpret_cast<gpointer>(DeviceRemoved), nullptr);
    g_object_unref(context_);
    context_ = nullptr;
  });
  devices.clear();
  // Comes last, because the steps above run on this loop.
  loop_.Stop();
  return QVFPDD_OK;
}

// The lock is released before AddDevice, which takes it itself. No duplicate can slip in between,
// as both the signal and Init's enumeration call this on the GLib thread.
void Library::OnDeviceAdded(FpDevice* fp) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& d : devices_)
      if (d->fp == fp) return;  // enumeration already took it
  }
  AddDevice(fp);
}

// The entry is marked and stays in the list until Exit, because open readers and signal handlers
// may still point to it. QueryDevices and Open skip marked devices.
void Library::OnDeviceRemoved(FpDevice* fp) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& d : devices_)
    if (d->fp == fp) d->removed = true;
}

void Library::OnFingerStatus(Device* device) {
  const uint32_t flags = static_cast<uint32_t>(fp_device_get_finger_status(device->fp));
  std::lock_guard<std::mutex> lock(mu_);
  device->finger_flags = flags;
  // active is set by Capture and cleared by OnCaptured, both under mu_, so it points to a live
  // operation here. Setting ready wakes WaitReady.
  if (device->active && (flags & FP_FINGER_STATUS_NEEDED)) {
    device->active->ready = true;
    cv_.notify_all();
  }
}

// Runs an asynchronous libfprint call and blocks until it ends. Returns null on success, otherwise
// an error the caller must free. Call it neither with mu_ held nor on the GLib thread: either way
// the callback could never complete the wait.
GError* Library::Await(const std::function<void(GAsyncReadyCallback, gpointer)>& start,
                       const std::function<gboolean(GAsyncResult*, GError**)>& finish) {
  // The call and both functions are used by reference from the GLib thread. That holds because the
  // wait below has no timeout.
  AwaitCall call{&mu_, &cv_, &finish};
  loop_.Post([&] { start(AwaitDone, &call); });
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return call.done; });
  return call.error;
}

GError* Library::OpenOrClose(FpDevice* fp, bool open) {
  if (open)
    return Await([fp](GAsyncReadyCallback cb, gpointer data) { fp_device_open(fp, nullptr, cb, data); },
                 [fp](GAsyncResult* res, GError** e) { return fp_device_open_finish(fp, res, e); });
  return Await([fp](GAsyncReadyCallback cb, gpointer data) { fp_device_close(fp, nullptr, cb, data); },
               [fp](GAsyncResult* res, GError** e) { return fp_device_close_finish(fp, res, e); });
}

// ---- enumeration, open, close ------------------------------------------------------------

int32_t Library::QueryDevices(uint32_t* count, qvfpdd_device_info* records) {
  // Read first, because count is also the output. With room for 1 and 3 readers present, one
  // record is filled, count becomes 3 and the result is QVFPDD_MORE_DATA.
  const uint32_t capacity = *count;
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  uint32_t n = 0;
  for (const auto& d : devices_) {
    if (d->removed) continue;
    if (n < capacity) {
      qvfpdd_device_info& rec = records[n];
      memset(reinterpret_cast<uint8_t*>(&rec) + 4, 0, sizeof rec - 4);
      PutRecordText(rec.name, sizeof rec.name, d->name);
      PutRecordText(rec.vendor_name, sizeof rec.vendor_name, d->driver);
      PutRecordText(rec.product_name, sizeof rec.product_name, d->product);
      PutRecordText(rec.serial_number, sizeof rec.serial_number, d->device_id);
      rec.code_1444 = d->features;
      rec.code_1448 = d->scan_type;
    }
    ++n;
  }
  *count = n;
  return n > capacity ? QVFPDD_MORE_DATA : QVFPDD_OK;
}

int32_t Library::Open(const char* name, uint32_t flags, qvfpdd_handle* handle) {
  std::shared_ptr<Device> device;
  uint32_t index = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
    // Counts only devices still present, so the index matches the record order QueryDevices would
    // give at this moment.
    uint32_t i = 0;
    for (const auto& d : devices_) {
      if (d->removed) continue;
      if (d->name == name) {
        device = d;
        index = i;
        break;
      }
      ++i;
    }
    if (!device) return QVFPDD_E_NO_DEVICE;
    // libfprint opens a device once: a second handle would share its captures.
    if (device->in_use) return QVFPDD_E_BUSY;
    // Claimed before the slow open, while mu_ is held, so a second Open of this reader gets
    // QVFPDD_E_BUSY instead of racing this one. The in_flight_ count makes Exit wait for the
    // result.
    device->in_use = true;
    ++in_flight_;
  }
  GError* error = OpenOrClose(device->fp, true);
  std::lock_guard<std::mutex> lock(mu_);
  --in_flight_;
  cv_.notify_all();
  if (error) {
    device->in_use = false;
    const int32_t status = Fail(error->domain, error->code, error->message);
    g_error_free(error);
    return status;
  }
  // An exit that began meanwhile closes the device; this handle never existed.
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  auto r = std::make_shared<Reader>();
  // The tag fills the upper 32 bits and the counter the lower ones: a counter of 1 gives
  // 0x5156465200000001.
  r->handle = kHandleTag | next_handle_++;
  r->device = device;
  r->index = index;
  readers_[r->handle] = r;
  *handle = r->handle;
  return QVFPDD_OK;
}

int32_t Library::Close(qvfpdd_handle handle) {
  std::shared_ptr<Reader> r;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
    auto it = readers_.find(handle);
    if (it == readers_.end()) return QVFPDD_E_INVALID_HANDLE;
    r = it->second;
    // Erased first, so later calls with this handle fail at once; r keeps the reader alive for the
    // rest of this call.
    readers_.erase(it);
    r->closed = true;
    r->streaming = false;
    // A capture waiting on the reader ends (cancelled) before the device closes under it.
    if (auto op = r->op) {
      RequestCancel(op);
      cv_.wait(lock, [&] { return op->done; });
    }
    ++in_flight_;
  }
  GError* error = OpenOrClose(r->device->fp, false);
  std::lock_guard<std::mutex> lock(mu_);
  --in_flight_;
  cv_.notify_all();
  // Cleared even when the close failed, so the reader can be opened again.
  r->device->in_use = false;
  int32_t status = QVFPDD_OK;
  if (error) {
    // A device that went away is closed as far as anyone can close it.
    const bool removed = error->domain == FP_DEVICE_ERROR && error->code == FP_DEVICE_ERROR_REMOVED;
    // Fail remembers the error in both cases; a removed device changes only the returned status.
    const int32_t mapped = Fail(error->domain, error->code, error->message);
    if (!removed) status = mapped;
    g_error_free(error);
  }
  return status;
}

// ---- capabilities and status -------------------------------------------------------------

int32_t Library::Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (!kit::RecordHolds(&caps->size, QVFPDD_CAPABILITIES_FIRST)) return QVFPDD_MORE_DATA;
  const Device& d = *r->device;
  memset(reinterpret_cast<uint8_t*>(caps) + 4, 0, QVFPDD_CAPABILITIES_FIRST - 4);
  // Images only where the device delivers them; a stream is a capture per frame.
  const bool images = (d.features & FP_DEVICE_FEATURE_CAPTURE) != 0;
  caps->can_capture = images;
  caps->can_stream = images;
  caps->can_match = (d.features & FP_DEVICE_FEATURE_VERIFY) != 0;
  caps->can_identify = (d.features & FP_DEVICE_FEATURE_IDENTIFY) != 0;
  caps->has_fingerprint_storage = (d.features & FP_DEVICE_FEATURE_STORAGE) != 0;
  caps->resolution_count = 1;
  caps->resolutions[0] = ResolutionOf(d);
  return QVFPDD_OK;
}

int32_t Library::Status(qvfpdd_handle handle, qvfpdd_status* status) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (r->device->removed) return QVFPRINT_E_REMOVED;
  if (!kit::RecordHolds(&status->size, kStatusSize)) return QVFPDD_MORE_DATA;
  uint8_t* rec = reinterpret_cast<uint8_t*>(status);
  memset(rec + 4, 0, kStatusSize - 4);
  // Streaming is tested first, so a stream with a frame under way reports streaming, not
  // capturing.
  status->reader_status =
      r->streaming ? QVFPDD_READER_STREAMING : r->op ? QVFPDD_READER_CAPTURING : QVFPDD_READER_READY;
  // The value cached by OnFingerStatus, so a status call need not wait for the GLib thread.
  const uint32_t flags = r->device->finger_flags;
  status->finger_detected = (flags & FP_FINGER_STATUS_PRESENT) != 0;
  memcpy(rec + 12, &flags, 4);  // the vendor data: libfprint's finger status flags
  return QVFPDD_OK;
}

// ---- capture and streaming ---------------------------------------------------------------

void Library::RequestCancel(const std::shared_ptr<CaptureOp>& op) {
  // One cancel per operation: a cancellable is cancelled once, and each request posted would
  // hold a GLib source until the GLib thread gets to it (a caller cancelling in a loop would
  // queue them faster than they run, and the capture's own start behind them).
  if (op->cancel_posted) return;
  // Tested and set with mu_ held, as the callers do.
  op->cancel_posted = true;
  // Cancelled on the GLib thread, where libfprint's handlers of the cancellable run.
  GCancellable* c = G_CANCELLABLE(g_object_ref(op->cancellable));
  ++pending_cancels_;
  // Capture posts its start under the same lock before a cancel can be asked for, so the start is
  // queued ahead of this task.
  loop_.Post([this, c] {
    g_cancellable_cancel(c);
    g_object_unref(c);
    --pending_cancels_;
  });
}

void Library::OnCaptured(Device* device, const std::shared_ptr<CaptureOp>& op, FpImage* image, GError* error) {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  double ppmm = 0;
  if (image) {
    gsize length = 0;
    const guchar* data = fp_image_get_data(image, &length);
    width = fp_image_get_width(image);
    height = fp_image_get_height(image);
    ppmm = fp_image_get_ppmm(image);
    // A buffer shorter than width * height is not copied, so pixels stays empty and the capture
    // ends as an error below. The copy is made before mu_ is taken, to keep the lock short.
    if (data && length >= static_cast<gsize>(width) * height) pixels.assign(data, data + static_cast<size_t>(width) * height);
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (device->active == op.get()) device->active = nullptr;
  // The image is tested first, so a scan that completed just before a cancel took effect still
  // counts.
  if (image && !pixels.empty()) {
    op->got_image = true;
    op->pixels.swap(pixels);
    op->width = width;
    op->height = height;
    op->ppmm = ppmm;
  } else if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    op->cancelled = true;
  } else {
    op->error_domain = error ? error->domain : FP_DEVICE_ERROR;
    op->error_code = error ? error->code : FP_DEVICE_ERROR_GENERAL;
    op->error_message = error ? error->message : "the device delivered an empty image";
    // Marks the device at once, without waiting for the context's removal signal.
    if (op->error_domain == FP_DEVICE_ERROR && op->error_code == FP_DEVICE_ERROR_REMOVED) device->removed = true;
  }
  op->done = true;
  cv_.notify_all();
}

// Hands out the reader's pending image; needs mu_ held. When the buffer is missing or too small,
// it reports the size needed and keeps the image, which the next Capture returns without a new
// scan.
int32_t Library::Deliver(Reader* r, const qvfpdd_capture_settings* settings, qvfpdd_capture_result* result,
                         uint32_t* image_size, uint8_t* image) {
  const size_t needed = kit::ImageRecordSize(settings->image_format, r->width, r->height);
  // The caller's size field has 32 bits, so a larger record could not be described.
  if (needed > 0xFFFFFFFFu) return QVFPDD_E_NOT_SUPPORTED;
  if (image == nullptr || *image_size < needed) {
    *image_size = static_cast<uint32_t>(needed);
    return QVFPDD_MORE_DATA;  // the image stays for the call with room for it
  }
  kit::ImageView view;
  view.width = r->width;
  view.height = r->height;
  view.resolution = r->ppi;
  view.finger_position = settings->finger_position;
  kit::WriteImageRecord(settings->image_format, view, r->pixels.data(), image);
  *image_size = static_cast<uint32_t>(needed);
  memset(reinterpret_cast<uint8_t*>(result) + 4, 0, sizeof *result - 4);
  result->image_delivered = 1;
  result->word_12 = QVFPDD_RESULT_GOOD;
  result->more[0] = r->width;
  result->more[1] = r->height;
  result->more[2] = r->ppi;
  result->more[4] = r->index;
  r->pending = false;
  // Swapping with an empty vector frees the memory, which clear() would keep reserved.
  std::vector<uint8_t>().swap(r->pixels);
  return QVFPDD_OK;
}

int32_t Library::Capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings, uint32_t wait_ms, bool stream,
                         qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) {
  std::unique_lock<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  // The waits below release mu_, and Close may erase the reader meanwhile. This share keeps r, and
  // through it the device, valid to the end.
  std::shared_ptr<Reader> keep = readers_[handle];
  Device& d = *r->device;
  // Stream images need a started stream, and a plain capture is refused while one runs.
  if (stream != r->streaming) return stream ? QVFPDD_E_NOT_STREAMING : QVFPDD_E_BUSY;
  // Images come at the device's own resolution: 0 asks for it, as does its own value.
  if (settings->resolution != 0 && settings->resolution != ResolutionOf(d)) return QVFPDD_E_NOT_SUPPORTED;
  // Comes before the busy and removal tests, so an image already taken can be fetched even after
  // the device has gone.
  if (r->pending) return Deliver(r, settings, result, image_size, image);
  if (r->op) return QVFPDD_E_BUSY;
  if (d.removed) return QVFPRINT_E_REMOVED;
  if (!(d.features & FP_DEVICE_FEATURE_CAPTURE)) return QVFPDD_E_NOT_SUPPORTED;

  auto op = std::make_shared<CaptureOp>();
  r->op = op;
  d.active = op.get();
  ++in_flight_;
  Device* device = &d;
  // Post never blocks, so calling it with mu_ held is fine. OnCaptured gets the lock once the wait
  // below releases it.
  loop_.Post([device, op] {
    // wait_for_finger: libfprint's image devices capture only that way.
    fp_device_capture(device->fp, TRUE, op->cancellable, CaptureDone, new CaptureCall{device, op});
  });
  if (wait_ms == QVFPDD_WAIT_FOREVER) {
    cv_.wait(lock, [&] { return op->done; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return op->done; })) {
    // A timeout still waits for the operation to end, so the call can last somewhat longer than
    // wait_ms. An image that arrives in that gap is delivered as usual.
    op->timed_out = true;
    RequestCancel(op);
    cv_.wait(lock, [&] { return op->done; });
  }
  r->op.reset();
  --in_flight_;
  cv_.notify_all();
  if (op->got_image) {
    d.resolution = PpiOf(op->ppmm);
    r->pending = true;
    r->pixels.swap(op->pixels);
    r->width = op->width;
    r->height = op->height;
    r->ppi = d.resolution;
    // The handle was closed during the wait, so the image is dropped with the reader.
    if (r->closed) return QVFPDD_E_INVALID_HANDLE;
    return Deliver(r, settings, result, image_size, image);
  }
  if (op->cancelled) {
    // timed_out tells this call's own timeout from a cancel by Cancel, StopStream, Close or Exit.
    // Both are outcomes in the result record, so the status is QVFPDD_OK.
    FillNoImage(result, op->timed_out ? QVFPDD_RESULT_NO_FINGER : QVFPDD_RESULT_CANCELED, r->index);
    *image_size = 0;
    return QVFPDD_OK;
  }
  return Fail(op->error_domain, op->error_code, op->error_message);
}

int32_t Library::Cancel(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  // Only asks for the end and does not wait for it. With no capture running there is nothing to
  // do, and the call still succeeds.
  if (r->op) RequestCancel(r->op);
  return QVFPDD_OK;
}

int32_t Library::StartStream(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (!(r->device->features & FP_DEVICE_FEATURE_CAPTURE)) return QVFPDD_E_NOT_SUPPORTED;
  if (r->streaming || r->op) return QVFPDD_E_BUSY;
  // Starting a stream touches no hardware: each frame is a separate capture made by Capture with
  // stream set.
  r->streaming = true;
  return QVFPDD_OK;
}

int32_t Library::StopStream(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (!r->streaming) return QVFPDD_E_NOT_STREAMING;
  r->streaming = false;
  if (r->op) RequestCancel(r->op);  // a frame waiting for the finger ends, cancelled
  return QVFPDD_OK;
}

// The handle is still checked, so a bad one is reported as such before the missing feature.
int32_t Library::NotSupported(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  return QVFPDD_E_NOT_SUPPORTED;
}

int32_t Library::WaitReady(qvfpdd_handle handle, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  // May be called before the capture starts. The handle is looked up again on each wake, because
  // the reader may have been closed; that case ends as a timeout.
  const bool ready = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    Reader* now = Find(handle);
    return now && now->op && now->op->ready;
  });
  return ready ? QVFPDD_OK : QVFPRINT_E_TIMEOUT;
}

}  // namespace qvfprint
