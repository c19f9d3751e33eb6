#include "kit_control.h"

#include <stdlib.h>
#include <string.h>

namespace kit {

uint64_t Checksum(const void* bytes, size_t length) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; b != nullptr && i < length; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  return h;
}

Control::Control() {
  const char* on = getenv("QV_KIT_RECORD");
  recording_ = on != nullptr && strcmp(on, "1") == 0;
}

Control*& Control::Slot() {
  static Control* c = new Control();  // never destroyed: calls may arrive during process exit
  return c;
}

Control& Control::Instance() { return *Slot(); }

void Control::Release() {
  delete Slot();
  Slot() = nullptr;
}

Control::Entry& Control::Find(const std::string& fn) {
  for (auto& e : entries_)
    if (e.fn == fn) return e;
  entries_.push_back(Entry{fn, {}, {}, 0});
  return entries_.back();
}

void Control::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

bool Control::SetRecording(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  const bool before = recording_;
  recording_ = on;
  return before;
}

void Control::AddScript(const std::string& fn, const Script& s) {
  std::lock_guard<std::mutex> lock(mu_);
  Find(fn).scripts.push_back(s);
}

bool Control::Take(const std::string& fn, int when, Script* out) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  if (e.scripts.empty() || e.scripts.front().when != when) return false;
  *out = e.scripts.front();
  if (out->remaining > 0 && --e.scripts.front().remaining == 0) e.scripts.erase(e.scripts.begin());
  return true;
}

const CallRecord* Control::Locate(const Entry& e, int call) {
  const long index = call < 0 ? static_cast<long>(e.count) + call : call;
  if (index < 0) return nullptr;
  for (auto it = e.calls.rbegin(); it != e.calls.rend(); ++it)
    if (it->index == static_cast<size_t>(index)) return &*it;
  return nullptr;
}

CallRecord* Control::RecordOf(Entry& e, size_t index) {
  // The call being made is the last one recorded (or was not recorded).
  for (auto it = e.calls.rbegin(); it != e.calls.rend(); ++it)
    if (it->index == index) return &*it;
  return nullptr;
}

size_t Control::Record(const std::string& fn, std::initializer_list<uint64_t> args) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  const size_t index = e.count++;
  if (!recording_) return index;
  e.calls.push_back(CallRecord{index, std::vector<uint64_t>(args), {}});
  if (e.calls.size() > kKeptCalls) e.calls.pop_front();
  return index;
}

void Control::AddBlob(const std::string& fn, size_t call, const void* bytes, size_t length, bool keep_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  CallRecord* r = RecordOf(Find(fn), call);
  if (r == nullptr) return;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  BlobRecord blob;
  blob.length = b ? length : 0;
  blob.checksum = Checksum(b, blob.length);
  blob.kept = keep_bytes;
  if (keep_bytes && b) blob.bytes.assign(b, b + length);
  r->blobs.push_back(std::move(blob));
}

int Control::CallCount(const std::string& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(Find(fn).count);
}

bool Control::Arg(const std::string& fn, int call, int arg, uint64_t* value) {
  std::lock_guard<std::mutex> lock(mu_);
  const CallRecord* r = Locate(Find(fn), call);
  if (r == nullptr || arg < 0 || arg >= static_cast<int>(r->args.size())) return false;
  *value = r->args[arg];
  return true;
}

int64_t Control::Blob(const std::string& fn, int call, int blob, void* out, size_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  const CallRecord* r = Locate(Find(fn), call);
  if (r == nullptr || blob < 0 || blob >= static_cast<int>(r->blobs.size()) || !r->blobs[blob].kept) return -1;
  const std::vector<uint8_t>& b = r->blobs[blob].bytes;
  if (out) memcpy(out, b.data(), b.size() < capacity ? b.size() : capacity);
  return static_cast<int64_t>(b.size());
}

int64_t Control::Digest(const std::string& fn, int call, int blob, uint64_t* checksum) {
  std::lock_guard<std::mutex> lock(mu_);
  const CallRecord* r = Locate(Find(fn), call);
  if (r == nullptr || blob < 0 || blob >= static_cast<int>(r->blobs.size())) return -1;
  if (checksum) *checksum = r->blobs[blob].checksum;
  return static_cast<int64_t>(r->blobs[blob].length);
}

Call::Call(const char* fn, std::initializer_list<uint64_t> args)
    : fn_(fn), index_(Control::Instance().Record(fn_, args)) {}

void Call::Digest(const void* bytes, size_t length) { Control::Instance().AddBlob(fn_, index_, bytes, length, false); }

void Call::Blob(const void* bytes, size_t length) { Control::Instance().AddBlob(fn_, index_, bytes, length, true); }

bool Call::Scripted(int32_t* status, uint32_t* size) {
  Script s;
  if (!Control::Instance().Take(fn_, kBefore, &s)) return false;
  if (s.size >= 0 && size) *size = static_cast<uint32_t>(s.size);
  *status = s.status;
  return true;
}

int32_t Call::After(int32_t status, uint32_t* size) {
  Script s;
  if (!Control::Instance().Take(fn_, kAfter, &s)) return status;
  if (s.size >= 0 && size) *size = static_cast<uint32_t>(s.size);
  return s.status;
}

}  // namespace kit
