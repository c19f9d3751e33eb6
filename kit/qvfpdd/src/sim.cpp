#include "sim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "finger_image.h"
#include "image_record.h"
#include "kit_control.h"
#include "reader_front.h"

namespace qvfpdd {

namespace {

// Open ORs a running counter into this tag, whose low 32 bits are free: counter 1 gives
// 0x5156465000000001. A handle is therefore never zero.
constexpr uint64_t kHandleTag = 0x5156465000000000ull;  // "QVFP" in the top bytes

// Only adds scripts to the shared control; those from an earlier configuration are not removed
// here.
void ApplyScripts(const Config& c) {
  for (const auto& s : c.scripts) {
    kit::Script k;
    k.status = s.status;
    k.size = s.size;
    k.when = s.when;
    k.remaining = s.count;
    kit::Control::Instance().AddScript(s.fn, k);
  }
}

// The configuration named by QVFPDD_CONFIG, or the built-in readers.
Config StartupConfig() {
  const char* path = getenv("QVFPDD_CONFIG");
  // An empty variable counts as unset.
  if (path == nullptr || *path == '\0') return DefaultConfig();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Config c;
  int bad = 0;
  if (!in || !ParseConfig(text.str(), &c, &bad)) {
    char note[64];
    snprintf(note, sizeof note, "config error line %d", bad);
    LogCall(note);
    return DefaultConfig();
  }
  return c;
}

}  // namespace

// Returns a reference to the pointer itself so that Release can set it to null. The initializer
// runs only once, so after a successful Release the slot stays null and Instance must not be
// called again.
Simulator*& Simulator::Slot() {
  // Freed only by Release: a capture may still wait in another thread while the process exits.
  static Simulator* s = new Simulator();
  return s;
}

Simulator& Simulator::Instance() { return *Slot(); }

// Returns false while a capture waits, because that thread would wake up on a mutex and condition
// variable that no longer exist. Calling it again after success returns true.
bool Simulator::Release() {
  Simulator* s = Slot();
  if (s == nullptr) return true;
  {
    std::lock_guard<std::mutex> lock(s->mu_);
    for (const Reader& r : s->readers_)
      if (r.waiting > 0) return false;
  }
  // The guard's block has to end before this line: mu_ is part of *s, and unlocking it after the
  // delete would touch freed memory.
  delete s;
  Slot() = nullptr;
  return true;
}

// ApplyLocked runs without the lock here because no other thread can reach the object before Slot
// has stored it. The scripts are read first, since c is moved away afterwards.
Simulator::Simulator() {
  Config c = StartupConfig();
  ApplyScripts(c);
  ApplyLocked(std::move(c));
}

// Must fill in every id that ParameterSize knows, at exactly that size, because GetParameter
// copies that many bytes without looking at the stored length.
void Simulator::DefaultParameters(Reader* r, int index) {
  r->params.clear();
  r->params[QVFPDD_PARAM_SENSITIVITY] = {5};
  r->params[QVFPDD_PARAM_BRIGHTNESS] = {128};
  r->params[QVFPDD_PARAM_LIVENESS] = {0};
  r->params[QVFPDD_PARAM_TEST_MODE] = {0};
  // The unique id: the serial number, padded with the reader's index and ids.
  std::vector<uint8_t> id(16, 0);
  const char* serial = r->cfg.info.serial_number;
  // At most 12 serial characters are used, and a shorter serial leaves zeros. For the first
  // built-in reader "FS5-000123" fills bytes 0 to 9, bytes 10 and 11 stay 0, and the last four are
  // 0x00, 0x00, 0x2E, 0x1A. The index keeps readers with equal serials apart.
  for (size_t i = 0; i < 12 && i < sizeof r->cfg.info.serial_number && serial[i]; ++i) id[i] = static_cast<uint8_t>(serial[i]);
  id[12] = static_cast<uint8_t>(index);
  id[13] = static_cast<uint8_t>(r->cfg.info.product_id);
  id[14] = static_cast<uint8_t>(r->cfg.info.vendor_id >> 8);
  id[15] = static_cast<uint8_t>(r->cfg.info.vendor_id);
  r->params[QVFPDD_PARAM_UNIQUE_ID] = id;
}

// The caller holds mu_, except in the constructor. All readers are replaced, so pointers and
// references into readers_ become invalid.
void Simulator::ApplyLocked(Config config) {
  config_ = std::move(config);
  readers_.clear();
  for (const auto& rc : config_.readers) {
    Reader r;
    r.cfg = rc;
    readers_.push_back(std::move(r));
  }
  for (size_t i = 0; i < readers_.size(); ++i) DefaultParameters(&readers_[i], static_cast<int>(i));
  // Handles store indexes into the old list and could otherwise reach a different reader.
  handles_.clear();
  // The two counters differ on purpose: generation_ also changes in Exit, which keeps the readers,
  // while layout_ changes only when the list is replaced. Capture needs layout_ to know whether
  // its waiting count still exists.
  ++generation_;
  ++layout_;
  cv_.notify_all();
}

// The scripts must be applied before the move empties config. The initialized state is kept, so
// callers need new handles but no new Init.
void Simulator::Configure(Config config) {
  ApplyScripts(config);
  std::lock_guard<std::mutex> lock(mu_);
  ApplyLocked(std::move(config));
}

int Simulator::ReaderCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(readers_.size());
}

// Replaces the device record from byte 4 on; the size field in front is ignored. A short record
// leaves the rest zero: length 10 copies bytes 4 to 9. Open sees the new name at once, but the
// unique id parameter changes only when DefaultParameters runs again.
bool Simulator::SetDeviceRecord(int reader, const void* record, uint32_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  if (reader < 0 || reader >= static_cast<int>(readers_.size()) || record == nullptr ||
      length > sizeof(qvfpdd_device_info))
    return false;
  qvfpdd_device_info& d = readers_[reader].cfg.info;
  memset(&d, 0, sizeof d);
  if (length > 4) memcpy(reinterpret_cast<uint8_t*>(&d) + 4, static_cast<const uint8_t*>(record) + 4, length - 4);
  return true;
}

// Length 0 removes the override, and Capabilities builds its record from the configuration again.
// Lengths 1 to 3 are refused because Capabilities subtracts 4 from the stored size, which would
// wrap around.
bool Simulator::SetCapabilitiesRecord(int reader, const void* record, uint32_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  if (reader < 0 || reader >= static_cast<int>(readers_.size()) || (record == nullptr && length > 0) ||
      (length > 0 && length < 4))
    return false;
  const uint8_t* b = static_cast<const uint8_t*>(record);
  readers_[reader].cfg.raw_capabilities.assign(b, b + length);
  return true;
}

// Each placed impression serves one capture, in the order of placing, and may be queued before the
// capture starts. A reader with finger_present set does not take from this queue.
bool Simulator::PlaceFinger(int reader, uint32_t impression) {
  std::lock_guard<std::mutex> lock(mu_);
  if (reader < 0 || reader >= static_cast<int>(readers_.size())) return false;
  readers_[reader].placed.push_back(impression);
  cv_.notify_all();
  return true;
}

// Lets a test make sure that captures are really blocked before it places a finger or cancels.
int Simulator::WaitForCaptures(int reader, int count) {
  std::unique_lock<std::mutex> lock(mu_);
  if (reader < 0 || reader >= static_cast<int>(readers_.size())) return -1;
  const uint64_t gen = generation_;
  // The generation is compared first so that the index is not used on a new, perhaps shorter list.
  cv_.wait(lock, [&] { return generation_ != gen || readers_[reader].waiting >= count; });
  return generation_ != gen ? -1 : readers_[reader].waiting;
}

bool Simulator::ScribbleParameters() {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.scribble_parameters;
}

// Calls are not counted: one Exit undoes any number of Inits.
int32_t Simulator::Init() {
  std::lock_guard<std::mutex> lock(mu_);
  initialized_ = true;
  return QVFPDD_OK;
}

// Closes all handles but keeps parameters, LEDs and queued fingers. The new generation wakes
// waiting captures, which then return QVFPDD_E_NOT_INITIALIZED unless Init has run again by then.
int32_t Simulator::Exit() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  initialized_ = false;
  handles_.clear();
  for (auto& r : readers_) {
    r.opened = 0;
    r.exclusive = false;
    r.streaming = false;
  }
  ++generation_;
  cv_.notify_all();
  return QVFPDD_OK;
}

// The caller must hold mu_. The pointer is good only until the readers are replaced, so it must be
// fetched again after a wait.
Simulator::Reader* Simulator::Find(qvfpdd_handle handle, int* index) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return nullptr;
  if (index) *index = it->second;
  return &readers_[it->second];
}

int32_t Simulator::Check(qvfpdd_handle handle, Reader** reader, int* index) {
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  *reader = Find(handle, index);
  return *reader ? QVFPDD_OK : QVFPDD_E_INVALID_HANDLE;
}

int32_t Simulator::QueryDevices(uint32_t* count, qvfpdd_device_info* records) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  const uint32_t capacity = *count;
  const uint32_t n = static_cast<uint32_t>(readers_.size());
  for (uint32_t i = 0; i < n && i < capacity; ++i) {
    // The size field is the caller's; everything after it is the reader's.
    memcpy(reinterpret_cast<uint8_t*>(&records[i]) + 4, reinterpret_cast<const uint8_t*>(&readers_[i].cfg.info) + 4,
           sizeof(qvfpdd_device_info) - 4);
  }
  *count = n;
  return capacity < n ? QVFPDD_MORE_DATA : QVFPDD_OK;
}

int32_t Simulator::Open(const char* name, uint32_t flags, qvfpdd_handle* handle) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) return QVFPDD_E_NOT_INITIALIZED;
  for (size_t i = 0; i < readers_.size(); ++i) {
    Reader& r = readers_[i];
    if (strncmp(r.cfg.info.name, name, sizeof r.cfg.info.name) != 0) continue;
    if (r.exclusive || ((flags & QVFPDD_OPEN_EXCLUSIVE) && r.opened > 0)) return QVFPDD_E_BUSY;
    const qvfpdd_handle h = kHandleTag | next_handle_++;
    handles_[h] = static_cast<int>(i);
    ++r.opened;
    r.exclusive = (flags & QVFPDD_OPEN_EXCLUSIVE) != 0;
    *handle = h;
    return QVFPDD_OK;
  }
  return QVFPDD_E_NO_DEVICE;
}

int32_t Simulator::Close(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  handles_.erase(handle);
  if (--r->opened == 0) {
    r->exclusive = false;
    r->streaming = false;
  }
  ++r->cancels;  // a capture still waiting on this reader ends
  cv_.notify_all();
  return QVFPDD_OK;
}

int32_t Simulator::Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  const ReaderConfig& c = r->cfg;
  const uint32_t needed = c.raw_capabilities.empty()
                              ? QVFPDD_CAPABILITIES_FIXED + 4u * static_cast<uint32_t>(c.resolutions.size())
                              : static_cast<uint32_t>(c.raw_capabilities.size());
  if (!kit::RecordHolds(&caps->size, needed)) return QVFPDD_MORE_DATA;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(caps);
  if (!c.raw_capabilities.empty()) {
    memcpy(bytes + 4, c.raw_capabilities.data() + 4, needed - 4);
    return QVFPDD_OK;
  }
  memcpy(bytes + 4, c.flags, sizeof c.flags - 4);  // offsets 4..43
  caps->resolution_count = static_cast<uint32_t>(c.resolutions.size());
  if (!c.resolutions.empty()) memcpy(bytes + QVFPDD_CAPABILITIES_FIXED, c.resolutions.data(), 4 * c.resolutions.size());
  return QVFPDD_OK;
}

int32_t Simulator::Status(qvfpdd_handle handle, qvfpdd_status* status) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  // The record: size, status word, finger flag, the vendor data, and a closing zero word.
  const uint32_t needed = QVFPDD_STATUS_FIXED + static_cast<uint32_t>(r->cfg.vendor_data.size());
  if (!kit::RecordHolds(&status->size, needed)) return QVFPDD_MORE_DATA;
  status->reader_status = r->waiting > 0 ? QVFPDD_READER_CAPTURING
                          : r->streaming ? QVFPDD_READER_STREAMING
                                         : QVFPDD_READER_READY;
  status->finger_detected = (r->cfg.finger_present || !r->placed.empty()) ? 1u : 0u;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(status);
  memset(bytes + 12, 0, status->size - 12);
  if (!r->cfg.vendor_data.empty()) memcpy(bytes + 12, r->cfg.vendor_data.data(), r->cfg.vendor_data.size());
  return QVFPDD_OK;
}

int32_t Simulator::Reset(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  int index = 0;
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r, &index)) return st;
  r->streaming = false;
  r->placed.clear();
  r->leds.clear();
  DefaultParameters(r, index);
  ++r->cancels;
  cv_.notify_all();
  return QVFPDD_OK;
}

int32_t Simulator::Calibrate(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (r->cfg.flags[8] == 0) return QVFPDD_E_NOT_SUPPORTED;  // has_calibration
  ++r->calibrations;
  return QVFPDD_OK;
}

int32_t Simulator::StartStream(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (r->cfg.flags[1] == 0) return QVFPDD_E_NOT_SUPPORTED;  // can_stream
  if (r->streaming || r->waiting > 0) return QVFPDD_E_BUSY;
  r->streaming = true;
  return QVFPDD_OK;
}

int32_t Simulator::StopStream(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (!r->streaming) return QVFPDD_E_NOT_STREAMING;
  r->streaming = false;
  return QVFPDD_OK;
}

int32_t Simulator::Cancel(qvfpdd_handle handle) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  ++r->cancels;
  cv_.notify_all();
  return QVFPDD_OK;
}

int32_t Simulator::Capture(qvfpdd_handle handle, const CaptureRequest& req, uint32_t* image_size, uint8_t* image,
                           CaptureOutcome* out) {
  std::unique_lock<std::mutex> lock(mu_);
  int index = 0;
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r, &index)) return st;
  if (req.stream ? !r->streaming : r->streaming) return req.stream ? QVFPDD_E_NOT_STREAMING : QVFPDD_E_BUSY;
  if (!req.stream && r->cfg.flags[0] == 0) return QVFPDD_E_NOT_SUPPORTED;  // can_capture
  const uint32_t native = r->cfg.resolutions.empty() ? 500 : r->cfg.resolutions[0];
  uint32_t resolution = req.resolution == 0 ? native : 0;
  for (uint32_t res : r->cfg.resolutions)
    if (res == req.resolution) resolution = res;
  if (resolution == 0) return QVFPDD_E_NOT_SUPPORTED;
  const uint32_t width = static_cast<uint32_t>(static_cast<uint64_t>(r->cfg.width) * resolution / native);
  const uint32_t height = static_cast<uint32_t>(static_cast<uint64_t>(r->cfg.height) * resolution / native);
  const size_t needed = kit::ImageRecordSize(req.format, width, height);
  if (needed == 0) return QVFPDD_E_NOT_SUPPORTED;
  if (*image_size < needed) {
    *image_size = static_cast<uint32_t>(needed);
    return QVFPDD_MORE_DATA;
  }
  if (image == nullptr) return QVFPDD_E_INVALID_PARAMETER;

  *out = CaptureOutcome();
  out->width = width;
  out->height = height;
  out->resolution = resolution;
  out->reader = static_cast<uint32_t>(index);
  bool finger = false;
  uint32_t impression = 0;
  if (r->cfg.finger_present) {
    finger = true;
    impression = r->next_impression++;
  } else if (!r->placed.empty()) {
    finger = true;
    impression = r->placed.front();
    r->placed.pop_front();
  } else if (!req.stream && req.wait_ms != 0) {
    const uint64_t gen = generation_;
    const uint64_t layout = layout_;
    const uint64_t cancels = r->cancels;
    ++r->waiting;
    cv_.notify_all();
    auto ready = [&] { return generation_ != gen || readers_[index].cancels != cancels || !readers_[index].placed.empty(); };
    if (req.wait_ms == QVFPDD_WAIT_FOREVER) cv_.wait(lock, ready);
    else cv_.wait_for(lock, std::chrono::milliseconds(req.wait_ms), ready);
    // A new configuration brought new readers; otherwise this reader counts one wait less.
    if (layout_ == layout) --readers_[index].waiting;
    cv_.notify_all();
    if (generation_ != gen) return initialized_ ? QVFPDD_E_INVALID_HANDLE : QVFPDD_E_NOT_INITIALIZED;
    r = &readers_[index];
    if (r->cancels != cancels) {
      out->result = QVFPDD_RESULT_CANCELED;
      *image_size = 0;
      return QVFPDD_OK;
    }
    if (!r->placed.empty()) {
      finger = true;
      impression = r->placed.front();
      r->placed.pop_front();
    }
  }
  out->impression = impression;
  if (!finger && !req.stream) {
    out->result = QVFPDD_RESULT_NO_FINGER;
    *image_size = 0;
    return QVFPDD_OK;
  }
  kit::ImageView view;
  view.width = width;
  view.height = height;
  view.resolution = resolution;
  view.finger_position = req.finger_position;
  view.cbeff_id = (static_cast<uint32_t>(r->cfg.info.vendor_id) << 16) | r->cfg.info.product_id;
  view.device_id = r->cfg.info.product_id;
  const uint32_t seed = r->cfg.finger_seed;
  // The image is made without the lock: other readers and the control go on meanwhile.
  lock.unlock();
  std::vector<uint8_t> pixels;
  if (finger) MakeFingerImage(seed, impression, width, height, &pixels);
  else pixels.assign(static_cast<size_t>(width) * height, 0xF0);  // an empty platen
  view.quality = finger ? ImageQuality(pixels, width, height) : 0;
  kit::WriteImageRecord(req.format, view, pixels.data(), image);
  *image_size = static_cast<uint32_t>(needed);
  out->delivered = true;
  out->quality = view.quality;
  out->result = finger ? QVFPDD_RESULT_GOOD : QVFPDD_RESULT_NO_FINGER;
  return QVFPDD_OK;
}

int32_t Simulator::SetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, const uint8_t* bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  const uint32_t size = qvfpdd_parameter_size(id);
  if (size == 0) return QVFPDD_E_NOT_SUPPORTED;
  if (count != size || bytes == nullptr) return QVFPDD_E_INVALID_PARAMETER;
  if ((id == QVFPDD_PARAM_SENSITIVITY && bytes[0] > 9) ||
      ((id == QVFPDD_PARAM_LIVENESS || id == QVFPDD_PARAM_TEST_MODE) && bytes[0] > 1))
    return QVFPDD_E_INVALID_PARAMETER;
  r->params[id].assign(bytes, bytes + count);
  return QVFPDD_OK;
}

int32_t Simulator::GetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  const uint32_t size = qvfpdd_parameter_size(id);
  if (size == 0) return QVFPDD_E_NOT_SUPPORTED;
  if (count != size || buffer == nullptr) return QVFPDD_E_INVALID_PARAMETER;
  memcpy(buffer, r->params[id].data(), size);
  return QVFPDD_OK;
}

int32_t Simulator::Led(qvfpdd_handle handle, uint32_t led, uint32_t value, bool config) {
  std::lock_guard<std::mutex> lock(mu_);
  Reader* r = nullptr;
  if (int32_t st = Check(handle, &r)) return st;
  if (led >= r->cfg.flags[6]) return QVFPDD_E_NOT_SUPPORTED;  // indicator_type: the number of LEDs
  r->leds[led * 2 + (config ? 1 : 0)] = value;
  return QVFPDD_OK;
}

// Opens and closes the file on each call, so every line is written out before the call returns. It
// must not use Simulator::Instance, because StartupConfig calls it while the simulator is still
// being constructed. Without a usable log file it does nothing.
void LogCall(const char* fn) {
  const char* path = getenv("QVFPDD_CALL_LOG");
  if (path == nullptr || *path == '\0') return;
  FILE* f = fopen(path, "a");
  if (f == nullptr) return;
  fprintf(f, "%s\n", fn);
  fclose(f);
}

}  // namespace qvfpdd
