// The elements of a Java object array, each taken once. Another Java thread may replace,
// null or shorten-by-replacement the elements of an array the caller passed while a native
// runs; a native that checks elements before a library call and fills or releases them after
// it works on this snapshot, an array only the module holds, so what was checked is exactly
// what is filled and released.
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

  // Takes elements [0, source's length) of source. kOk, kRefused for a null source, or
  // kNoMemory when the JVM has no room for the snapshot.
  jint Take(jobjectArray source) {
    if (!source) return kRefused;
    length_ = env_->GetArrayLength(source);
    LocalRef<jclass> object(env_, env_->FindClass("java/lang/Object"));
    if (!object) {
      ClearPending(env_);
      return kNoMemory;
    }
    array_.reset(env_->NewObjectArray(length_, object.get(), nullptr));
    if (!array_) {
      ClearPending(env_);  // OutOfMemoryError
      length_ = 0;
      return kNoMemory;
    }
    for (jsize i = 0; i < length_; ++i) {
      LocalRef<jobject> e(env_, env_->GetObjectArrayElement(source, i));
      if (e) env_->SetObjectArrayElement(array_.get(), i, e.get());
    }
    return kOk;
  }

  jsize length() const { return length_; }
  // Element i as a new local reference (null for a null element), for a LocalRef.
  jobject Get(jsize i) const { return env_->GetObjectArrayElement(array_.get(), i); }

 private:
  JNIEnv* env_;
  LocalRef<jobjectArray> array_;
  jsize length_ = 0;
};

}  // namespace qv

#endif
