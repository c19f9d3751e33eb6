#include "bridge/fields.h"

#include "bridge/jni_guards.h"

namespace qv {

jfieldID FieldIn(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  if (cls == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(cls, name, sig);
  if (id == nullptr) ClearPending(env);
  return id;
}

jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  if (obj == nullptr) return nullptr;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  if (!cls) ClearPending(env);
  return FieldIn(env, cls.get(), name, sig);
}

bool FieldsIn(JNIEnv* env, jclass cls, const char* const* names, size_t n, const char* sig, jfieldID* ids) {
  for (size_t i = 0; i < n; ++i) {
    ids[i] = FieldIn(env, cls, names[i], sig);
    if (ids[i] == nullptr) return false;
  }
  return true;
}

jbyteArray NewByteArrayFrom(JNIEnv* env, jint count, const void* bytes, jint* status) {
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
  return array.release();
}

}  // namespace qv
