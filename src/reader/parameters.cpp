// Natives of com.quenvora.kovirel.jni.Qvfpdd for reader parameters: QvfpddSetParameter and
// QvfpddGetParameter. The module knows five parameter ids and the exact size of each
// (reader_records.h) and checks sizes before the library is called. Both run in the
// parameter frame, which hands every outcome to the scope's Error.
#include <stdint.h>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "reader/loader.h"
#include "reader/reader_frame.h"
#include "reader/reader_records.h"

using namespace qv;
using namespace qv::reader;

extern "C" {

// static int QvfpddSetParameter(long handle, int id, byte[] value)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddSetParameter(JNIEnv* env, jclass, jlong handle,
                                                                              jint id, jbyteArray value) {
  return ParameterFrame(env, "QvfpddSetParameter", [&](const char** text) -> jint {
    ByteArrayRO bytes(env, value);
    if (!bytes.ok() || bytes.size() == 0) {
      *text = "buffer size is 0 or buffer is NULL";
      return kRefused;
    }
    // An id outside the table has size 0 and always ends here. ("bufer": the text the trace
    // has always carried; support tools search for it.)
    if (bytes.size() != qvfpdd_parameter_size(static_cast<uint32_t>(id))) {
      *text = "wrong bufer size";
      return kRefused;
    }
    // Released with JNI_ABORT: whatever the library writes into the bytes stays native.
    return Entry<k_set_parameter>()(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id), bytes.size(),
                                    const_cast<uint8_t*>(bytes.data()));
  });
}

// static int QvfpddGetParameter(long handle, int id, Object target)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetParameter(JNIEnv* env, jclass, jlong handle,
                                                                              jint id, jobject target) {
  return ParameterFrame(env, "QvfpddGetParameter", [&](const char** text) -> jint {
    const uint32_t size = qvfpdd_parameter_size(static_cast<uint32_t>(id));
    if (size == 0) {
      *text = "unknown parameter";
      return kRefused;
    }
    // Looked up once per call: the check and the store use the same ID. The class reference
    // lapses when the native returns (one call into the JVM fewer).
    jfieldID data = target ? FieldIn(env, env->GetObjectClass(target), "data", "[B") : nullptr;
    if (data == nullptr) {
      *text = "no target for the parameter";
      return kRefused;
    }
    NativeBuffer buffer(size);
    if (!buffer.ok()) return kNoMemory;
    const int32_t status = Entry<k_get_parameter>()(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id),
                                                    size, buffer.data());
    if (status != kOk) return status;
    // The new array's reference lapses with the native, as the class's does.
    jint made = kOk;
    const jbyteArray array = NewByteArrayFrom(env, static_cast<jint>(size), buffer.data(), &made);
    if (!array) return made;
    env->SetObjectField(target, data, array);
    return kOk;
  });
}

}  // extern "C"
