// Natives of com.quenvora.kovirel.jni.QvmxQuality: the quality score of an image record or
// a raw image.
#include "com_quenvora_kovirel_jni_QvmxQuality.h"

#include <stdint.h>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "kit/qvmx_api.h"

using namespace qv;

namespace {
inline uint32_t U(jint v) { return static_cast<uint32_t>(v); }
}  // namespace

extern "C" {

// QvmxQuality.QvmxQ_NfiqFid(byte[] fid, int format, int view, int reserved, Object score) -> int;
//   ([BIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxQuality_QvmxQ_1NfiqFid(JNIEnv* env, jclass, jbyteArray fid,
                                                                             jint format, jint value1, jint value2,
                                                                             jobject score) {
  return RunNative(env, [&]() -> jint {
    jfieldID value = FieldOf(env, score, "value", "I");  // for the check and the store
    if (!value) return kRefused;
    ByteArrayRO record(env, fid);
    if (!record.ok()) return record.status();
    uint32_t result = 0;
    const jint status =
        qvmx_quality_nfiq_from_fid(U(format), record.data(), record.size(), U(value1), U(value2), &result);
    if (status != kOk) return status;
    env->SetIntField(score, value, static_cast<jint>(result));
    return kOk;
  });
}

// QvmxQuality.QvmxQ_NfiqRaw(byte[] image, int width, int height, int resolution, int fingerPosition,
//   int impressionType, Object score) -> int; ([BIIIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxQuality_QvmxQ_1NfiqRaw(JNIEnv* env, jclass, jbyteArray image,
                                                                             jint width, jint height,
                                                                             jint resolution, jint finger_position,
                                                                             jint impression_type, jobject score) {
  return RunNative(env, [&]() -> jint {
    jfieldID value = FieldOf(env, score, "value", "I");  // for the check and the store
    if (!value) return kRefused;
    ByteArrayRO pixels(env, image);
    if (!pixels.ok()) return pixels.status();
    uint32_t result = 0;
    const jint status = qvmx_quality_nfiq_from_raw(pixels.data(), pixels.size(), U(width), U(height), U(resolution),
                                                   U(finger_position), U(impression_type), &result);
    if (status != kOk) return status;
    env->SetIntField(score, value, static_cast<jint>(result));
    return kOk;
  });
}

}  // extern "C"
