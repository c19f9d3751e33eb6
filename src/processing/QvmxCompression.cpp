// Natives of com.quenvora.kovirel.jni.QvmxCompression: compression settings, compression and
// expansion of image records and raw images. The library keeps the output of the last
// compress or expand call; it is fetched with qvmx_get_processed_data.
#include "com_quenvora_kovirel_jni_QvmxCompression.h"

#include <stdint.h>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "bridge/native_buffer.h"
#include "bridge/two_call.h"
#include "kit/qvmx_api.h"
#include "processing/processing_common.h"
#include "records/fid_object.h"

using namespace qv;

namespace {

// One compress or expand call and the fetch of its output, under the lock: no other caller's
// call replaces the library's kept output between the two.
template <typename Process>
TwoCallResult ProcessAndFetch(NativeBuffer* out, Process&& process) {
  std::lock_guard<std::mutex> one(ProcessingStateLock());
  TwoCallResult r;
  r.status = process();
  if (r.status != kOk) return r;
  return FetchTwoCall([](uint8_t* buffer, uint32_t* size) { return qvmx_get_processed_data(buffer, size); }, out);
}

// A pass-through call over the library's compression settings, under the same lock.
template <typename Call>
jint Settings(Call&& call) {
  std::lock_guard<std::mutex> one(ProcessingStateLock());
  return static_cast<jint>(call());
}

// CompressFid and ExpandFid: run the library call on the pinned record, fetch its output and
// fill the target as a record of the input's format. The input stays pinned until the
// output has been copied into the target.
template <typename Process>
jint ProcessFid(JNIEnv* env, jbyteArray fid, jint format, jobject target, Process&& process) {
  return ProduceFidObject(env, fid, format, target, [&](const ByteArrayRO& record, NativeBuffer* out) {
    return ProcessAndFetch(out, [&] { return process(record.data(), record.size()); });
  });
}

// The raw natives' last step: a delivered output becomes the raw output's data array. The
// Java array is made before anything is stored (store_rest() stores what else the native
// answers), so a JVM out of memory leaves every object of the caller as it was.
template <typename StoreRest>
jint StoreRawOutput(JNIEnv* env, jobject raw_output, jfieldID data, const TwoCallResult& fetched,
                    const NativeBuffer& out, StoreRest&& store_rest) {
  if (!fetched.delivered) return fetched.status;
  jint status = kOk;
  LocalRef<jbyteArray> array(env, NewByteArrayFrom(env, static_cast<jint>(fetched.size), out.data(), &status));
  if (!array) return status;
  store_rest();
  env->SetObjectField(raw_output, data, array.get());
  return kOk;
}

}  // namespace

extern "C" {

// QvmxCompression.QvmxC_StartCompression() -> int; ()I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1StartCompression(JNIEnv* env, jclass) {
  return RunNative(env, [] { return Settings([] { return qvmx_start_compression(); }); });
}

// QvmxCompression.QvmxC_FinishCompression() -> int; ()I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1FinishCompression(JNIEnv* env, jclass) {
  return RunNative(env, [] { return Settings([] { return qvmx_finish_compression(); }); });
}

// QvmxCompression.QvmxC_SetWsqBitrate(int value1, int value2) -> int; (II)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1SetWsqBitrate(JNIEnv* env, jclass,
                                                                                       jint value1, jint value2) {
  return RunNative(env,
                   [&] { return Settings([&] { return qvmx_set_wsq_bitrate(Unsigned(value1), Unsigned(value2)); }); });
}

// QvmxCompression.QvmxC_SetWsqSize(int value1, int value2) -> int; (II)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1SetWsqSize(JNIEnv* env, jclass,
                                                                                    jint value1, jint value2) {
  return RunNative(env,
                   [&] { return Settings([&] { return qvmx_set_wsq_size(Unsigned(value1), Unsigned(value2)); }); });
}

// QvmxCompression.QvmxC_CompressFid(byte[] fid, int format, int option, Object target) -> int;
//   ([BIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1CompressFid(JNIEnv* env, jclass,
                                                                                     jbyteArray fid, jint format,
                                                                                     jint option, jobject target) {
  return RunNative(env, [&] {
    return ProcessFid(env, fid, format, target, [&](const uint8_t* bytes, uint32_t length) {
      return static_cast<jint>(qvmx_compress_fid(Unsigned(format), bytes, length, Unsigned(option)));
    });
  });
}

// QvmxCompression.QvmxC_CompressRaw(byte[] image, int width, int height, int resolution,
//   int fingerPosition, int impressionType, Object rawOutput) -> int; ([BIIIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1CompressRaw(
    JNIEnv* env, jclass, jbyteArray image, jint width, jint height, jint resolution, jint finger_position,
    jint impression_type, jobject raw_output) {
  return RunNative(env, [&]() -> jint {
    jfieldID data = FieldOf(env, raw_output, "data", "[B");
    if (!image || !data) return kRefused;
    ByteArrayRO pixels(env, image);
    if (!pixels.ok()) return pixels.status();
    NativeBuffer out;
    const TwoCallResult fetched = ProcessAndFetch(&out, [&] {
      return qvmx_compress_raw(pixels.data(), pixels.size(), Unsigned(width), Unsigned(height), Unsigned(resolution),
                               Unsigned(finger_position), Unsigned(impression_type));
    });
    return StoreRawOutput(env, raw_output, data, fetched, out, [] {});
  });
}

// QvmxCompression.QvmxC_ExpandFid(byte[] fid, int format, int option, Object target) -> int;
//   ([BIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1ExpandFid(JNIEnv* env, jclass,
                                                                                   jbyteArray fid, jint format,
                                                                                   jint option, jobject target) {
  return RunNative(env, [&] {
    return ProcessFid(env, fid, format, target, [&](const uint8_t* bytes, uint32_t length) {
      return static_cast<jint>(qvmx_expand_fid(Unsigned(format), bytes, length, Unsigned(option)));
    });
  });
}

// QvmxCompression.QvmxC_ExpandRaw(byte[] image, int option, Object width, Object height,
//   Object resolution, Object bitsPerPixel, Object rawOutput) -> int;
//   ([BILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_QvmxCompression_QvmxC_1ExpandRaw(
    JNIEnv* env, jclass, jbyteArray image, jint option, jobject width_holder, jobject height_holder,
    jobject resolution_holder, jobject bpp_holder, jobject raw_output) {
  return RunNative(env, [&]() -> jint {
    const jobject holders[4] = {width_holder, height_holder, resolution_holder, bpp_holder};
    // Looked up once, for the check and the stores: a holder cannot change its class.
    jfieldID values_at[4];
    for (int i = 0; i < 4; ++i) {
      values_at[i] = FieldOf(env, holders[i], "value", "I");
      if (!values_at[i]) return kRefused;
    }
    jfieldID data_at = FieldOf(env, raw_output, "data", "[B");
    if (!image || !data_at) return kRefused;
    ByteArrayRO data(env, image);
    if (!data.ok()) return data.status();
    uint32_t values[4] = {0, 0, 0, 0};
    NativeBuffer out;
    const TwoCallResult fetched = ProcessAndFetch(&out, [&] {
      return qvmx_expand_raw(data.data(), data.size(), Unsigned(option), &values[0], &values[1], &values[2],
                             &values[3]);
    });
    // All four holders and data, or nothing.
    return StoreRawOutput(env, raw_output, data_at, fetched, out, [&] {
      for (int i = 0; i < 4; ++i) env->SetIntField(holders[i], values_at[i], static_cast<jint>(values[i]));
    });
  });
}

}  // extern "C"
