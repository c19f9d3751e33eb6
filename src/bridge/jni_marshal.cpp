/*
 * Checks Java objects by reflection-style field look-ups and copies native values and bytes into
 * them. The Check functions let a caller refuse a bad argument first; the setters repeat their own
 * look-ups, so they don't depend on an earlier check. Most checks end in FindField or
 * HasIntFields, which clear the Java error a failed look-up raises, so the next JNI call starts
 * with none pending. Byte arrays are built completely before they are attached to a target, so a
 * failure leaves the old field value in place.
 */
#include "bridge/jni_marshal.h"

#include <string.h>

#include "bridge/jni_guards.h"

namespace qv {

const char kFmdViewsSig[] = "[Lcom/quenvora/kovirel/qvmx/FmdImpl$FmvImpl;";
const char kFidViewsSig[] = "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;";

namespace {

constexpr jint kFmdAnsi378 = 0x001B0001;
constexpr jint kFmdIso19794_2 = 0x01010001;

// These names must cover what FillFmdObject stores in the header, and the next list what it stores
// per view. A name missing here would let a target pass the check and fail halfway through the
// fill.
const char* const kFmdHeaderFields[] = {"cbeff_id", "capture_equipment_comp", "capture_equipment_id",
                                        "width", "height", "resolution"};
const char* const kFmdViewFields[] = {"m_offset", "m_length", "finger_position", "view_number",
                                      "impression_type", "quality", "minutia_cnt", "ext_block_length"};

// N is deduced from the array, so a name added to a list is checked without a separate count to
// update.
template <size_t N>
bool HasIntFields(JNIEnv* env, jobject obj, const char* const (&names)[N]) {
  if (!obj) return false;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  if (!cls) {
    ClearPending(env);
    return false;
  }
  for (const char* name : names) {
    if (!env->GetFieldID(cls.get(), name, "I")) {
      // GetFieldID leaves NoSuchFieldError pending, and further look-ups must not run with it set.
      ClearPending(env);
      return false;
    }
  }
  return true;
}

// m_views of target: non-null, every element a non-null object with every view field.
template <size_t N>
bool HasViews(JNIEnv* env, jobject target, const char* sig, const char* const (&fields)[N]) {
  jfieldID fid = FindField(env, target, "m_views", sig);
  if (!fid) return false;
  LocalRef<jobjectArray> views(env, static_cast<jobjectArray>(env->GetObjectField(target, fid)));
  if (!views) return false;
  // An empty array passes: with 0 slots the fill loop stores no views.
  const jsize n = env->GetArrayLength(views.get());
  for (jsize i = 0; i < n; ++i) {
    // The reference is scoped to one iteration, so a long array does not pile up local references.
    // Each view's own class is examined, so elements may be of different classes.
    LocalRef<jobject> view(env, env->GetObjectArrayElement(views.get(), i));
    if (!view || !HasIntFields(env, view.get(), fields)) return false;
  }
  return true;
}

}  // namespace

bool IsStandardFmdFormat(jint format) { return format == kFmdAnsi378 || format == kFmdIso19794_2; }

jfieldID FindField(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  if (!obj) return nullptr;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  if (!cls) {
    ClearPending(env);
    return nullptr;
  }
  jfieldID fid = env->GetFieldID(cls.get(), name, sig);
  if (!fid) ClearPending(env);
  return fid;
}

bool HasField(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  return FindField(env, obj, name, sig) != nullptr;
}

jint SetHolderValue(JNIEnv* env, jobject holder, jint value) {
  jfieldID fid = FindField(env, holder, "value", "I");
  if (!fid) return kRefused;
  env->SetIntField(holder, fid, value);
  return kOk;
}

jbyteArray NewByteArrayFrom(JNIEnv* env, jint count, const void* bytes, jint* status) {
  // A count of 0 with null bytes is valid and gives an empty array; a count of 3 with null bytes
  // is refused.
  if (count < 0 || (count > 0 && !bytes)) {
    *status = kRefused;
    return nullptr;
  }
  LocalRef<jbyteArray> array(env, env->NewByteArray(count));
  if (!array) {
    ClearPending(env);  // OutOfMemoryError
    *status = kNoMemory;
    return nullptr;
  }
  // One copy, straight into the new array. Pinning it instead would have the JVM make a
  // native copy of the (zeroed) array and copy that back at release: two more copies and a
  // native allocation of the whole size, per call.
  if (count > 0) env->SetByteArrayRegion(array.get(), 0, count, static_cast<const jbyte*>(bytes));
  *status = kOk;
  // Ownership of the local reference passes to the caller; without release() the guard would
  // delete it on return.
  return array.release();
}

jint SetByteArrayField(jint count, const void* bytes, JNIEnv* env, jobject target, const char* field) {
  if (!target || !field || count < 0 || (count > 0 && !bytes)) return kRefused;
  LocalRef<jclass> cls(env, env->GetObjectClass(target));
  if (!cls) {
    ClearPending(env);
    return kRefused;
  }
  jint status = kOk;
  // Allocation comes before the field look-up, so when both would fail the caller gets kNoMemory,
  // not kRefused.
  LocalRef<jbyteArray> array(env, NewByteArrayFrom(env, count, bytes, &status));
  if (!array) return status;
  jfieldID fid = env->GetFieldID(cls.get(), field, "[B");
  if (!fid) {
    ClearPending(env);
    return kRefused;
  }
  env->SetObjectField(target, fid, array.get());
  return kOk;
}

jint CheckHolder(JNIEnv* env, jobject holder) { return HasField(env, holder, "value", "I") ? kOk : kRefused; }

jint CheckByteArrayTarget(JNIEnv* env, jobject target, const char* field) {
  return HasField(env, target, field, "[B") ? kOk : kRefused;
}

jint CheckFmdTarget(JNIEnv* env, jobject target, jint format) {
  if (!HasField(env, target, "m_data", "[B")) return kRefused;
  // For other formats FillFmdObject stops after m_data, so the target needs no header or view
  // fields.
  if (!IsStandardFmdFormat(format)) return kOk;
  if (!HasIntFields(env, target, kFmdHeaderFields)) return kRefused;
  return HasViews(env, target, kFmdViewsSig, kFmdViewFields) ? kOk : kRefused;
}

jint CheckFidTarget(JNIEnv* env, jobject target) {
  FidFields fields(env, target);  // the same look-ups the fill makes
  return fields.ok() ? kOk : kRefused;
}

jint CheckCandidates(JNIEnv* env, jobjectArray candidates) {
  static const char* const kFields[] = {"fmd_index", "view_index"};
  if (!candidates) return kRefused;
  const jsize n = env->GetArrayLength(candidates);
  for (jsize i = 0; i < n; ++i) {
    LocalRef<jobject> c(env, env->GetObjectArrayElement(candidates, i));
    // One null or unsuitable element refuses the whole array, while a zero-length array is
    // accepted.
    if (!c || !HasIntFields(env, c.get(), kFields)) return kRefused;
  }
  return kOk;
}

}  // namespace qv
