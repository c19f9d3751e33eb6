#include "kit_control.h"

#include <string.h>

namespace kit {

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
  entries_.push_back(Entry{fn, {}, {}});
  return entries_.back();
}

void Control::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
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

long Control::Locate(const Entry& e, int call) {
  const long total = static_cast<long>(e.first + e.calls.size());
  long index = call < 0 ? total + call : call;
  if (index < static_cast<long>(e.first) || index >= total) return -1;
  return index - static_cast<long>(e.first);
}

size_t Control::Record(const std::string& fn, std::initializer_list<uint64_t> args) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  e.calls.push_back(CallRecord{std::vector<uint64_t>(args), {}});
  if (e.calls.size() > kKeptCalls) {
    e.calls.pop_front();
    ++e.first;
  }
  return e.first + e.calls.size() - 1;
}

void Control::AddBlob(const std::string& fn, size_t call, const void* bytes, size_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  if (call < e.first || call - e.first >= e.calls.size()) return;
  call -= e.first;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  e.calls[call].blobs.emplace_back(b, b + (b ? length : 0));
}

int Control::CallCount(const std::string& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  return static_cast<int>(e.first + e.calls.size());
}

bool Control::Arg(const std::string& fn, int call, int arg, uint64_t* value) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  const long at = Locate(e, call);
  if (at < 0 || arg < 0 || arg >= static_cast<int>(e.calls[at].args.size())) return false;
  *value = e.calls[at].args[arg];
  return true;
}

int64_t Control::Blob(const std::string& fn, int call, int blob, void* out, size_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = Find(fn);
  const long at = Locate(e, call);
  if (at < 0 || blob < 0 || blob >= static_cast<int>(e.calls[at].blobs.size())) return -1;
  const auto& b = e.calls[at].blobs[blob];
  if (out) memcpy(out, b.data(), b.size() < capacity ? b.size() : capacity);
  return static_cast<int64_t>(b.size());
}

Call::Call(const char* fn, std::initializer_list<uint64_t> args)
    : fn_(fn), index_(Control::Instance().Record(fn_, args)) {}

void Call::Blob(const void* bytes, size_t length) { Control::Instance().AddBlob(fn_, index_, bytes, length); }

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
