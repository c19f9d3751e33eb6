// The elements of a Java object array, each taken once. Another Java thread may replace or
// null the elements of an array the caller passed while a native runs; a native that checks
// elements before a library call and fills or releases them after it works on this
// snapshot, which only the module holds, so what was checked is exactly what is filled and
// released.
#ifndef QV_BRIDGE_ELEMENT_SNAPSHOT_H
#define QV_BRIDGE_ELEMENT_SNAPSHOT_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/jni_guards.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"

namespace qv {

class ElementSnapshot {
 public:
  explicit ElementSnapshot(JNIEnv* env) : env_(env), array_(env, nullptr) {}
  ElementSnapshot(const ElementSnapshot&) = delete;
  ElementSnapshot& operator=(const ElementSnapshot&) = delete;
  ~ElementSnapshot() {
    jobject* refs = refs_.ok() ? refs_.data() : inline_;
    for (jsize i = 0; i < held_; ++i)
      if (refs[i]) env_->DeleteLocalRef(refs[i]);
  }

  // Takes every element of source. kOk, kRefused for a null source, or kNoMemory when there
  // is no room for the snapshot. reserve: local references the native is yet to hold beside
  // this snapshot's (another snapshot it takes next), so the room asked for covers both.
  jint Take(jobjectArray source, jsize reserve = 0) {
    if (!source) return kRefused;
    const jsize n = env_->GetArrayLength(source);
    if (n <= kInline) return Hold(source, n, inline_);
    if (reserve >= 0 && reserve <= kLocalMost - n) {
      // The elements' own local references, kept: the JVM is told how many (so -Xcheck:jni
      // does not warn) and the references go when the snapshot does. The room asked for
      // only ever grows within a native's frame, hence one request for all it will hold,
      // counting the few the native holds besides (a request no larger than the room a
      // frame has unasked changes nothing, so those must be in it).
      if (env_->EnsureLocalCapacity(n + reserve + kBesides) != JNI_OK) {
        ClearPending(env_);
        return kNoMemory;
      }
      if (!refs_.Allocate(static_cast<size_t>(n))) return kNoMemory;
      return Hold(source, n, refs_.data());
    }
    // More than the JVM lets a frame hold: an array of the module's own.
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

  // Element i for one step of the caller's (null for a null element): a reference the
  // snapshot holds, or, for the largest arrays, a local one of its own, deleted with it.
  class Element {
   public:
    Element(const ElementSnapshot& s, jsize i)
        : env_(s.env_),
          owned_(static_cast<bool>(s.array_)),
          ref_(owned_ ? s.env_->GetObjectArrayElement(s.array_.get(), i)
                      : (s.refs_.ok() ? s.refs_[static_cast<size_t>(i)] : s.inline_[i])) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element() {
      if (owned_ && ref_) env_->DeleteLocalRef(ref_);
    }
    jobject get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

   private:
    JNIEnv* env_;
    bool owned_;
    jobject ref_;
  };

 private:
  // A few elements (the views of a record, say) fit in the references every native frame is
  // given; up to kLocalMost the JVM gives a frame more on request (its limit is 65,536).
  static constexpr jsize kInline = 8;
  static constexpr jsize kLocalMost = 60000;
  // What a native holds outside its snapshots (its arguments' objects, classes, a target's
  // arrays): no more than the 16 references JNI guarantees every native.
  static constexpr jsize kBesides = 16;

  jint Hold(jobjectArray source, jsize n, jobject* refs) {
    for (; held_ < n; ++held_) refs[held_] = env_->GetObjectArrayElement(source, held_);
    length_ = n;
    return kOk;
  }

  JNIEnv* env_;
  LocalRef<jobjectArray> array_;
  NativeArray<jobject> refs_;
  jobject inline_[kInline] = {};
  jsize held_ = 0;
  jsize length_ = 0;
};

// The byte-array elements of a snapshot pinned read-only for one library call, as the
// pointer and length lists the library takes: the guard of ByteArrayRO for a whole array of
// arrays. Each element is pinned and released (with JNI_ABORT, never copied back) through
// the snapshot's own reference; a guard that pinned some of them releases just those, on
// every path.
class PinnedByteArrays {
 public:
  PinnedByteArrays(JNIEnv* env, const ElementSnapshot& elements) : env_(env), elements_(elements) {}
  PinnedByteArrays(const PinnedByteArrays&) = delete;
  PinnedByteArrays& operator=(const PinnedByteArrays&) = delete;
  ~PinnedByteArrays() { release(); }

  // Pins every element. kOk, kRefused for a null element, kNoMemory when there is no room
  // for the lists or the JVM could not give an element's bytes.
  jint Pin() {
    const size_t n = static_cast<size_t>(elements_.length());
    if (!pointers_.Allocate(n) || !lengths_.Allocate(n)) return kNoMemory;
    for (jsize i = 0; i < elements_.length(); ++i) {
      ElementSnapshot::Element e(elements_, i);
      if (!e) return kRefused;
      const jbyteArray array = static_cast<jbyteArray>(e.get());
      lengths_[static_cast<size_t>(i)] = static_cast<uint32_t>(env_->GetArrayLength(array));
      jbyte* bytes = env_->GetByteArrayElements(array, nullptr);
      if (!bytes) {
        ClearPending(env_);
        return kNoMemory;
      }
      pointers_[static_cast<size_t>(i)] = reinterpret_cast<const uint8_t*>(bytes);
      pinned_ = i + 1;
    }
    return kOk;
  }

  // Releases now (before the results are stored); later calls do nothing.
  void release() {
    for (jsize i = 0; i < pinned_; ++i) {
      ElementSnapshot::Element e(elements_, i);
      env_->ReleaseByteArrayElements(static_cast<jbyteArray>(e.get()),
                                     reinterpret_cast<jbyte*>(const_cast<uint8_t*>(pointers_[static_cast<size_t>(i)])),
                                     JNI_ABORT);
    }
    pinned_ = 0;
  }

  uint32_t count() const { return static_cast<uint32_t>(elements_.length()); }
  const uint8_t* const* pointers() const { return pointers_.data(); }
  const uint32_t* lengths() const { return lengths_.data(); }

 private:
  JNIEnv* env_;
  const ElementSnapshot& elements_;
  NativeArray<const uint8_t*> pointers_;
  NativeArray<uint32_t> lengths_;
  jsize pinned_ = 0;
};

}  // namespace qv

#endif
