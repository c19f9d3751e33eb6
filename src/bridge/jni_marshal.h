// Java bridge conventions shared by all natives: holders, byte-array fields, pinned arrays,
// the two-call buffer protocol, and the image and template fillers.
//
// Failure rule for every helper here: a JNI failure (null object, missing field, failed
// allocation) never crashes and never leaves a Java exception pending; the helper clears it
// and reports kRefused (argument) or kNoMemory (allocation).
#ifndef QV_BRIDGE_JNI_MARSHAL_H
#define QV_BRIDGE_JNI_MARSHAL_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/status.h"

namespace qv {

// Stores value into the int field "value" of holder (class looked up per call).
// kOk, or kRefused for a null holder or a class without the field.
jint SetHolderValue(JNIEnv* env, jobject holder, jint value);

// Makes a new byte[count] from bytes and stores it in the "[B" field of target.
// kOk, kNoMemory (NewByteArray failed), or kRefused (null target, missing field, count < 0).
jint SetByteArrayField(jint count, const void* bytes, JNIEnv* env, jobject target, const char* field);

// True when obj is non-null and its class declares field name with signature sig; clears
// the NoSuchFieldError otherwise. Used to refuse arguments before a library is called.
bool HasField(JNIEnv* env, jobject obj, const char* name, const char* sig);

// Fill an image object (FidImpl-like) or template object (FmdImpl-like) from a native record
// of length bytes. Returns kOk, kBadImageRecord / kBadTemplateRecord, kNoMemory or kRefused.
jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target);
jint FillFmdObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target);

}  // namespace qv

#endif
