// RAII holders for what a native pins or creates through JNI. Each releases on every path;
// the release mode of a pinned array is chosen by the type (read-only arrays discard with
// JNI_ABORT, the few that must copy back use mode 0). A guard that could not pin says so
// through status(): kRefused for a null Java argument, kNoMemory when the JVM could not
// provide the elements. No guard leaves a Java exception pending.
#ifndef QV_BRIDGE_JNI_GUARDS_H
#define QV_BRIDGE_JNI_GUARDS_H

#include <jni.h>
#include <stdint.h>

#include "bridge/status.h"

namespace qv {

// Clears a pending Java exception; true when there was one.
inline bool ClearPending(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// A local reference deleted when the holder goes out of scope.
template <typename T>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  LocalRef(LocalRef&& o) noexcept : env_(o.env_), ref_(o.ref_) { o.ref_ = nullptr; }
  ~LocalRef() { reset(); }

  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  void reset(T ref = nullptr) {
    if (ref_) env_->DeleteLocalRef(ref_);
    ref_ = ref;
  }
  T release() {
    T r = ref_;
    ref_ = nullptr;
    return r;
  }

 private:
  JNIEnv* env_;
  T ref_;
};

namespace detail {

template <typename JArray, typename Elem>
struct ArrayOps;

template <>
struct ArrayOps<jbyteArray, jbyte> {
  static jbyte* Get(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
  static void Release(JNIEnv* env, jbyteArray a, jbyte* p, jint mode) { env->ReleaseByteArrayElements(a, p, mode); }
};

}  // namespace detail

// A pinned primitive array. Mode is the release mode: JNI_ABORT (discard) or 0 (copy back).
template <typename JArray, typename Elem, jint Mode>
class ScopedArray {
  using Ops = detail::ArrayOps<JArray, Elem>;

 public:
  ScopedArray(JNIEnv* env, JArray array) : env_(env), array_(array) {
    if (!array) {
      status_ = kRefused;
      return;
    }
    length_ = env->GetArrayLength(array);
    elems_ = Ops::Get(env, array);
    if (!elems_) {
      // Only a JVM out of memory answers null (an empty array still gets a pointer).
      ClearPending(env);
      status_ = kNoMemory;
    }
  }
  ScopedArray(const ScopedArray&) = delete;
  ScopedArray& operator=(const ScopedArray&) = delete;
  ~ScopedArray() { release(); }

  // Releases now (where the order of releases matters); later calls do nothing.
  void release() {
    if (elems_) Ops::Release(env_, array_, elems_, Mode);
    elems_ = nullptr;
  }

  bool ok() const { return status_ == kOk; }
  jint status() const { return status_; }
  // Element count as the library's unsigned 32-bit size.
  uint32_t size() const { return static_cast<uint32_t>(length_); }
  jsize length() const { return length_; }

 protected:
  Elem* elems() const { return elems_; }

 private:
  JNIEnv* env_;
  JArray array_;
  Elem* elems_ = nullptr;
  jsize length_ = 0;
  jint status_ = kOk;
};

// Input bytes handed to a library and never written back.
class ByteArrayRO : public ScopedArray<jbyteArray, jbyte, JNI_ABORT> {
 public:
  using ScopedArray::ScopedArray;
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(elems()); }
};

// Bytes the library may change, copied back into the Java array at release.
class ByteArrayRW : public ScopedArray<jbyteArray, jbyte, 0> {
 public:
  using ScopedArray::ScopedArray;
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(elems()); }
};

// Modified UTF-8 characters of a Java string.
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv* env, jstring s) : env_(env), string_(s) {
    if (!s) {
      status_ = kRefused;
      return;
    }
    chars_ = env->GetStringUTFChars(s, nullptr);
    if (!chars_) {
      ClearPending(env);
      status_ = kNoMemory;
    }
  }
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;
  ~ScopedUtfChars() {
    if (chars_) env_->ReleaseStringUTFChars(string_, chars_);
  }

  bool ok() const { return status_ == kOk; }
  jint status() const { return status_; }
  const char* c_str() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
  jint status_ = kOk;
};

}  // namespace qv

#endif
