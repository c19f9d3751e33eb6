// Natives of com.quenvora.kovirel.jni.QvmxQuality: the quality score of an image record or
// a raw image.
#include "com_quenvora_kovirel_jni_QvmxQuality.h"

#include <stdint.h>

#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "kit/qvmx_api.h"
#include "processing/processing_common.h"

using namespace qv;

extern "C" {

// QvmxQuality.QvmxQ_NfiqFid(byte[] fid, int format, int view, int reserved, Object score) -> int;
//   ([BIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxQuality_QvmxQ_1NfiqFid(JNIEnv* env, jclass, jbyteArray fid,
                                                                             jint format, jint view, jint reserved,
                                                                             jobject score) {
  return RunNative(env, [&] {
    return AnswerThroughHolder(env, score, [&](uint32_t* result) -> jint {
      ByteArrayRO record(env, fid);
      if (!record.ok()) return record.status();
      return qvmx_quality_nfiq_from_fid(Unsigned(format), record.data(), record.size(), Unsigned(view),
                                        Unsigned(reserved), result);
    });
  });
}

// QvmxQuality.QvmxQ_NfiqRaw(byte[] image, int width, int height, int resolution, int fingerPosition,
//   int impressionType, Object score) -> int; ([BIIIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxQuality_QvmxQ_1NfiqRaw(JNIEnv* env, jclass, jbyteArray image,
                                                                             jint width, jint height,
                                                                             jint resolution, jint finger_position,
                                                                             jint impression_type, jobject score) {
  return RunNative(env, [&] {
    return AnswerThroughHolder(env, score, [&](uint32_t* result) -> jint {
      ByteArrayRO pixels(env, image);
      if (!pixels.ok()) return pixels.status();
      return qvmx_quality_nfiq_from_raw(pixels.data(), pixels.size(), Unsigned(width), Unsigned(height),
                                        Unsigned(resolution), Unsigned(finger_position), Unsigned(impression_type),
                                        result);
    });
  });
}

}  // extern "C"
