/*
 * Resolves fields by name and signature and turns a failed lookup into a null ID or false. Every
 * lookup ends in FieldIn, where the JVM's exception is cleared, so a caller may go on making JNI
 * calls.
 */
#include "reader/reader_fields.h"

#include "bridge/jni_guards.h"

namespace qv {
namespace reader {

jfieldID FieldIn(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  if (cls == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(cls, name, sig);
  // GetFieldID leaves NoSuchFieldError pending, and most JNI calls are not allowed until it is
  // cleared.
  if (id == nullptr) ClearPending(env);
  return id;
}

jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  if (obj == nullptr) return nullptr;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  return FieldIn(env, cls.get(), name, sig);
}

bool HasFields(JNIEnv* env, jobject obj, const FieldSpec* fields, size_t count) {
  if (obj == nullptr) return false;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  // The first missing field ends the check; a count of 0 passes for a non-null object.
  for (size_t i = 0; i < count; ++i)
    if (FieldIn(env, cls.get(), fields[i].name, fields[i].sig) == nullptr) return false;
  return true;
}

bool SetBooleanOf(JNIEnv* env, jobject obj, const char* name, bool value) {
  jfieldID id = FieldOf(env, obj, name, "Z");
  if (id == nullptr) return false;
  env->SetBooleanField(obj, id, value ? JNI_TRUE : JNI_FALSE);
  return true;
}

bool SetIntOf(JNIEnv* env, jobject obj, const char* name, uint32_t value) {
  jfieldID id = FieldOf(env, obj, name, "I");
  if (id == nullptr) return false;
  // Java has no unsigned int: the bits are kept, so 0xFFFFFFFF arrives as -1.
  env->SetIntField(obj, id, static_cast<jint>(value));
  return true;
}

}  // namespace reader
}  // namespace qv
