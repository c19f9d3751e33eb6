// Java bridge conventions shared by all natives: holders, byte-array fields, argument checks
// and the image and template fillers. Pinned arrays and local references are held by the
// guards of jni_guards.h, temporary buffers by native_buffer.h, the two-call buffer protocol
// is two_call.h, and every native runs its body inside RunNative (native_boundary.h).
//
// Failure rule for every helper here: a JNI failure (null object, missing field, failed
// allocation) never crashes and never leaves a Java exception pending; the helper clears it
// and reports kRefused (argument) or kNoMemory (allocation).
//
// Classes and field IDs are looked up through the object at hand on every call; nothing is
// cached.
#ifndef QV_BRIDGE_JNI_MARSHAL_H
#define QV_BRIDGE_JNI_MARSHAL_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/status.h"

namespace qv {

// Signatures of the record objects' view arrays.
extern const char kFmdViewsSig[];  // "[Lcom/quenvora/kovirel/qvmx/FmdImpl$FmvImpl;"
extern const char kFidViewsSig[];  // "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;"

// The field of obj's class, or null when obj is null or its class lacks it (the
// NoSuchFieldError is cleared). The class reference is deleted before returning.
jfieldID FindField(JNIEnv* env, jobject obj, const char* name, const char* sig);

// Stores value into the int field "value" of holder (class looked up per call).
// kOk, or kRefused for a null holder or a class without the field.
jint SetHolderValue(JNIEnv* env, jobject holder, jint value);

// Makes a new byte[count] from bytes and stores it in the "[B" field of target.
// kOk, kNoMemory (NewByteArray failed), or kRefused (null target, missing field, count < 0,
// null bytes with a non-zero count).
jint SetByteArrayField(jint count, const void* bytes, JNIEnv* env, jobject target, const char* field);

// The first steps of SetByteArrayField alone: a new byte[count] holding a copy of bytes (a
// local reference), or null with *status kNoMemory / kRefused. Lets a native create its
// output array before it writes anything else, so a failure leaves nothing half-written.
jbyteArray NewByteArrayFrom(JNIEnv* env, jint count, const void* bytes, jint* status);

// True when obj is non-null and its class declares field name with signature sig; clears
// the NoSuchFieldError otherwise. Used to refuse arguments before a library is called.
bool HasField(JNIEnv* env, jobject obj, const char* name, const char* sig);

// Argument checks made before a library call, so a refused argument leaves the library's
// state untouched. Each returns kOk or kRefused.
//   CheckHolder: non-null, declares int "value".
//   CheckByteArrayTarget: non-null, declares "[B" field.
//   CheckFmdTarget: what FillFmdObject writes for this format: m_data, and for the two
//     standard minutiae formats the header ints and a non-null m_views whose elements are
//     non-null view objects with every view field.
//   CheckFidTarget: m_data, the header ints, m_views as above with the image view fields.
//   CheckCandidates: a non-null array whose elements are non-null with fmd_index and
//     view_index.
jint CheckHolder(JNIEnv* env, jobject holder);
jint CheckByteArrayTarget(JNIEnv* env, jobject target, const char* field);
jint CheckFmdTarget(JNIEnv* env, jobject target, jint format);
jint CheckFidTarget(JNIEnv* env, jobject target);
jint CheckCandidates(JNIEnv* env, jobjectArray candidates);

// True for the two minutiae-record formats whose header and views FillFmdObject fills.
bool IsStandardFmdFormat(jint format);

// Fill an image object (FidImpl-like) or template object (FmdImpl-like) from a native record
// of length bytes. Returns kOk, kBadImageRecord / kBadTemplateRecord (empty or truncated
// record, a view not located), kNoMemory or kRefused (a target that lacks what is filled;
// checked before anything is written).
jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target);

// The fields FillFidObject stores, looked up once per call: on the target's class, and on the
// class of its first view (a view of another class on its own). Made before a library call,
// it is the check CheckFidTarget makes (ok() false: kRefused); handed to FillFidObject after
// the call, the fill looks up nothing again. It checks once more before it writes that the
// target still holds the same view array and that every view is an instance of the first
// one's class (or has the fields itself), since Java code may change them meanwhile.
class FidFields {
 public:
  FidFields(JNIEnv* env, jobject target);
  ~FidFields();
  FidFields(const FidFields&) = delete;
  FidFields& operator=(const FidFields&) = delete;
  bool ok() const { return ok_; }

  static constexpr size_t kHeaderCount = 8;
  static constexpr size_t kViewCount = 10;

 private:
  friend jint FillFidObject(jint, jint, const uint8_t*, JNIEnv*, jobject, FidFields*);
  // Checks every element of views_ (the first one's class found and looked up if not yet).
  bool CheckViews();

  JNIEnv* env_;
  bool ok_ = false;
  jfieldID data_ = nullptr;
  jfieldID header_[kHeaderCount] = {};
  jfieldID views_field_ = nullptr;
  jobjectArray views_ = nullptr;  // local references, deleted at destruction
  jclass view_class_ = nullptr;
  jfieldID view_[kViewCount] = {};
};

// FillFidObject with the fields looked up before (kRefused when !fields->ok()).
jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target, FidFields* fields);
jint FillFmdObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target);

}  // namespace qv

#endif
