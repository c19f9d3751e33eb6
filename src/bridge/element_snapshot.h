// The elements of a Java object array, each taken once. Another Java thread may replace or
// null the elements of an array the caller passed while a native runs; a native that checks
// elements before a library call and fills or releases them after it works on this
// snapshot, which only the module holds, so what was checked is exactly what is filled and
// released.
#ifndef QV_BRIDGE_ELEMENT_SNAPSHOT_H
#define QV_BRIDGE_ELEMENT_SNAPSHOT_H

#include <jni.h>

#include "bridge/jni_guards.h"
#include "bridge/status.h"

namespace qv {

class ElementSnapshot {
 public:
  explicit ElementSnapshot(JNIEnv* env) : env_(env), array_(env, nullptr) {}
  ElementSnapshot(const ElementSnapshot&) = delete;
  ElementSnapshot& operator=(const ElementSnapshot&) = delete;
  ~ElementSnapshot() {
    for (jsize i = 0; i < held_; ++i)
      if (inline_[i]) env_->DeleteLocalRef(inline_[i]);
  }

  // Takes every element of source. kOk, kRefused for a null source, or kNoMemory when the
  // JVM has no room for the snapshot.
  jint Take(jobjectArray source) {
    if (!source) return kRefused;
    const jsize n = env_->GetArrayLength(source);
    if (n <= kInline) {
      // A few elements (the views of a record, say) are held as local references: no Java
      // allocation, and few enough to stay within what a native frame is given.
      for (; held_ < n; ++held_) inline_[held_] = env_->GetObjectArrayElement(source, held_);
      length_ = n;
      return kOk;
    }
    LocalRef<jclass> object(env_, env_->FindClass("java/lang/Object"));
    if (!object) {
      ClearPending(env_);
      return kNoMemory;
    }
    array_.reset(env_->NewObjectArray(n, object.get(), nullptr));
    if (!array_) {
      ClearPending(env_);  // OutOfMemoryError
      return kNoMemory;
    }
    for (jsize i = 0; i < n; ++i) {
      LocalRef<jobject> e(env_, env_->GetObjectArrayElement(source, i));
      if (e) env_->SetObjectArrayElement(array_.get(), i, e.get());
    }
    length_ = n;
    return kOk;
  }

  jsize length() const { return length_; }
  // Element i as a new local reference (null for a null element), for a LocalRef.
  jobject Get(jsize i) const {
    return array_ ? env_->GetObjectArrayElement(array_.get(), i) : env_->NewLocalRef(inline_[i]);
  }

 private:
  static constexpr jsize kInline = 8;

  JNIEnv* env_;
  LocalRef<jobjectArray> array_;
  jobject inline_[kInline] = {};
  jsize held_ = 0;
  jsize length_ = 0;
};

}  // namespace qv

#endif
