// The one field API of the module: every native finds, checks and stores the fields of the
// Java objects it is handed through these. Fields are looked up on the class of the object
// at hand (or a class the caller found) at every call; nothing is cached.
//
// Failure rule for every helper here: a null object, a class that lacks the field, or a
// failed allocation never crashes and never leaves a Java exception pending; the helper
// clears it and reports (a null ID, false, kRefused or kNoMemory).
#ifndef QV_BRIDGE_FIELDS_H
#define QV_BRIDGE_FIELDS_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/status.h"

namespace qv {

// The field of cls; null when cls is null or lacks it.
jfieldID FieldIn(JNIEnv* env, jclass cls, const char* name, const char* sig);
// The field of obj's own class; null when obj is null or its class lacks it. The class
// reference is deleted before returning.
jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig);
// The fields names[0..n) of signature sig in cls, into ids; false at the first one missing.
bool FieldsIn(JNIEnv* env, jclass cls, const char* const* names, size_t n, const char* sig, jfieldID* ids);

// A new byte[count] holding a copy of bytes (a local reference), or null with *status
// kNoMemory / kRefused (count < 0, null bytes with a non-zero count). Lets a native create
// its output array before it writes anything else, so a failure leaves nothing half-written.
jbyteArray NewByteArrayFrom(JNIEnv* env, jint count, const void* bytes, jint* status);

}  // namespace qv

#endif
