// Field access for the reader natives' Java objects: looked up on the class of the object at
// hand (or a class found by name) at every call, nothing cached. A missing field or a null
// object is reported, never left as a pending exception.
#ifndef QV_READER_READER_FIELDS_H
#define QV_READER_READER_FIELDS_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

namespace qv {
namespace reader {

struct FieldSpec {
  const char* name;
  const char* sig;
};

// The field of obj's own class; null (and nothing pending) when obj is null or lacks it.
jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig);
// The field of cls; null (and nothing pending) when absent.
jfieldID FieldIn(JNIEnv* env, jclass cls, const char* name, const char* sig);
// True when obj is not null and its class has every field, so a native can refuse an
// argument before the library is called.
bool HasFields(JNIEnv* env, jobject obj, const FieldSpec* fields, size_t count);
inline bool HasFields(JNIEnv* env, jobject obj, std::initializer_list<FieldSpec> fields) {
  return HasFields(env, obj, fields.begin(), fields.size());
}

// Stores into a field of obj's own class; false when the field is missing.
bool SetBooleanOf(JNIEnv* env, jobject obj, const char* name, bool value);
bool SetIntOf(JNIEnv* env, jobject obj, const char* name, uint32_t value);

}  // namespace reader
}  // namespace qv

#endif
