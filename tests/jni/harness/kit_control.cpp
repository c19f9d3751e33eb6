#include "harness/kit_control.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

namespace qvtest {

KitControl KitControl::Resolve(void* handle, const char* library, const char* prefix) {
  KitControl k;
  if (!handle && library) {
    const char* e = dlerror();
    k.error_ = std::string(library) + ": " + (e ? e : "not loaded");
    return k;
  }
  auto sym = [&](const char* name) {
    void* p = dlsym(handle, (std::string(prefix) + name).c_str());
    if (!p && k.error_.empty())
      k.error_ = std::string(prefix) + name + " missing in " + (library ? library : "the test program");
    return p;
  };
  void* reset = sym("reset");
  k.script_ = reinterpret_cast<decltype(k.script_)>(sym("script"));
  k.call_count_ = reinterpret_cast<decltype(k.call_count_)>(sym("call_count"));
  k.call_arg_ = reinterpret_cast<decltype(k.call_arg_)>(sym("call_arg"));
  k.call_blob_ = reinterpret_cast<decltype(k.call_blob_)>(sym("call_blob"));
  k.call_digest_ = reinterpret_cast<decltype(k.call_digest_)>(sym("call_digest"));
  k.checksum_ = reinterpret_cast<decltype(k.checksum_)>(sym("checksum"));
  k.record_ = reinterpret_cast<decltype(k.record_)>(sym("record"));
  if (k.error_.empty()) {
    k.reset_ = reinterpret_cast<decltype(k.reset_)>(reset);
    // The suites read what the calls recorded: on from the first resolve of each control.
    static std::set<std::string>* switched = new std::set<std::string>();
    if (switched->insert(std::string(prefix) + (library ? library : "")).second) k.record_(1);
  }
  return k;
}

KitControl KitControl::Find(const char* library, const char* prefix) {
  void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  // The pointers stay valid only while someone else keeps the library loaded, so the result must
  // not be used after it is unloaded.
  KitControl k = Resolve(h, library, prefix);
  // RTLD_NOLOAD still counts a reference: give it back so unloading is not held up.
  if (h) dlclose(h);
  return k;
}

KitControl KitControl::Load(const char* library, const char* prefix) {
  return Resolve(dlopen(library, RTLD_NOW), library, prefix);
}

// RTLD_DEFAULT: the symbols of the program and what it linked (libqvmx.so).
KitControl KitControl::Qvmx() { return Resolve(RTLD_DEFAULT, nullptr, "qvmx_ctl_"); }

void KitControl::Reset() const {
  if (ok()) reset_();
  else ADD_FAILURE() << "kit control: " << error_;
}

void KitControl::Record(bool on) const {
  if (ok()) record_(on ? 1 : 0);
  else ADD_FAILURE() << "kit control: " << error_;
}

void KitControl::Script(const char* fn, int32_t status, int64_t size, When when, int count) const {
  if (ok()) script_(fn, status, size, when, count);
  else ADD_FAILURE() << "kit control: " << error_;
}

int KitControl::CallCount(const char* fn) const {
  if (ok()) return call_count_(fn);
  ADD_FAILURE() << "kit control: " << error_;
  return -1;
}

bool KitControl::HasArg(const char* fn, int call, int arg, uint64_t* value) const {
  // Returns false without recording a test failure, so a test can probe for a call; Arg adds the
  // failure.
  return ok() && call_arg_(fn, call, arg, value) == 1;
}

uint64_t KitControl::Arg(const char* fn, int call, int arg) const {
  uint64_t v = ~0ull;
  if (!HasArg(fn, call, arg, &v)) {
    ADD_FAILURE() << "no argument " << arg << " of call " << call << " of " << fn;
    return ~0ull;
  }
  return v;
}

int64_t KitControl::Blob(const char* fn, int call, int blob, void* out, uint64_t capacity) const {
  // An unresolved control gives -1, the same as an absent blob, and records no failure.
  return ok() ? call_blob_(fn, call, blob, out, capacity) : -1;
}

bool KitControl::RecordedInput(const char* fn, int call, int blob, const void* bytes, uint64_t length) const {
  uint64_t checksum = 0;
  return ok() && call_digest_(fn, call, blob, &checksum) == static_cast<int64_t>(length) &&
         checksum == checksum_(bytes, length);
}

}  // namespace qvtest
