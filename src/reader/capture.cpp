// Natives of com.quenvora.kovirel.jni.Qvfpdd for capture and streaming: QvfpddCapture,
// QvfpddCaptureCancel, QvfpddStartStream, QvfpddStopStream and QvfpddGetStreamImage. A
// capture or stream image passes the caller's settings, negotiates the image buffer's size
// with the library, returns two result words through int holders and turns a delivered
// image into the caller's image object.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "bridge/fields.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "reader/loader.h"
#include "reader/negotiate.h"
#include "reader/reader_frame.h"
#include "reader/reader_records.h"
#include "records/fid_object.h"

using namespace qv;
using namespace qv::reader;

namespace {

// What a capture and a stream image share; call(settings, result, &size, buffer) is the
// library call. A stream image of size 0 gets no buffer (null_when_empty).
template <typename Call>
jint CaptureImage(JNIEnv* env, jint buffer_size, jint format, jint resolution, jint finger_position, jobject result1,
                  jobject result2, jobject image, bool null_when_empty, Call&& call) {
  // The holders' fields are looked up once per call, for the check and the stores.
  jfieldID value1 = FieldOf(env, result1, "value", "I");
  jfieldID value2 = value1 ? FieldOf(env, result2, "value", "I") : nullptr;
  if (value2 == nullptr) return kRefused;
  // The image object is checked as the fill will fill it (m_data, the header ints, a view
  // array of view objects), with the fields looked up once for the check and the fill: an
  // image the library delivers must not be lost to an object that cannot take it.
  FidFields image_fields(env, image);
  if (!image_fields.ok()) return image_fields.status();
  // A size from Java is a count of bytes: never negative, never past the bound.
  if (buffer_size < 0 || static_cast<uint32_t>(buffer_size) > kMaxImageBytes) return kRefused;
  qvfpdd_capture_settings settings = {sizeof settings, static_cast<uint32_t>(format), static_cast<uint32_t>(resolution),
                                      static_cast<uint32_t>(finger_position)};
  qvfpdd_capture_result result;
  memset(&result, 0, sizeof result);
  result.size = sizeof result;
  uint32_t image_size = static_cast<uint32_t>(buffer_size);
  uint32_t passed = 0;
  NativeBuffer buffer;
  SizeRounds rounds;
  int32_t status;
  for (;;) {
    passed = image_size;
    // What the library asks for is bounded as the caller's size is.
    if (passed > kMaxImageBytes) return kNoMemory;
    if (null_when_empty && passed == 0)
      buffer.Free();
    else if (!buffer.Allocate(passed))
      return kNoMemory;
    status = call(&settings, &result, &image_size, buffer.data());
    if (status == kMoreData && rounds.Again(passed, image_size)) continue;
    break;
  }
  if (status != kOk) return status;
  if (result.image_delivered != 0 && image_size != 0 && buffer.data() != nullptr) {
    // An image said to be larger than its buffer is read no further than the buffer. The
    // image goes first: a JVM out of memory for its bytes then leaves the holders as well
    // as the image as they were. Any other failure of the fill leaves the status 0.
    const uint32_t length = std::min(image_size, passed);
    const jint fill = FillFidObject(image_fields, image, format, static_cast<jint>(length), buffer.data());
    if (fill == kNoMemory) return kNoMemory;
  }
  // The first holder takes the word at offset 12, the second the word at offset 8.
  env->SetIntField(result1, value1, static_cast<jint>(result.word_12));
  env->SetIntField(result2, value2, static_cast<jint>(result.word_8));
  return kOk;
}

}  // namespace

extern "C" {

// static int QvfpddCapture(long handle, int bufferSize, int format, int resolution, int fingerPosition, int option,
//                          Object result1, Object result2, Object image)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCapture(JNIEnv* env, jclass, jlong handle,
                                                                         jint buffer_size, jint format,
                                                                         jint resolution, jint finger_position,
                                                                         jint option, jobject result1, jobject result2,
                                                                         jobject image) {
  return ReaderFrame(env, "QvfpddCapture", [&] {
    return CaptureImage(env, buffer_size, format, resolution, finger_position, result1, result2, image, false,
                        [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size,
                            uint8_t* buffer) {
                          return Entry<k_capture>()(static_cast<qvfpdd_handle>(handle), s,
                                                    static_cast<uint32_t>(option), r, size, buffer);
                        });
  }, CallKind::kOrdinary, static_cast<uint64_t>(handle));
}

// static int QvfpddCaptureCancel(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCaptureCancel(JNIEnv*, jclass, jlong handle) {
  // Admitted also while Init or Exit waits for calls in flight: it is what ends a waiting capture.
  return ReaderCallFrame(
      "QvfpddCaptureCancel", [&] { return Entry<k_cancel>()(static_cast<qvfpdd_handle>(handle)); },
      CallKind::kCancel);
}

// static int QvfpddStartStream(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddStartStream(JNIEnv*, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddStartStream",
                         [&] { return Entry<k_start_stream>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddStopStream(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddStopStream(JNIEnv*, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddStopStream",
                         [&] { return Entry<k_stop_stream>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddGetStreamImage(long handle, int bufferSize, int format, int resolution, int fingerPosition,
//                                 Object result1, Object result2, Object image)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetStreamImage(JNIEnv* env, jclass, jlong handle,
                                                                                jint buffer_size, jint format,
                                                                                jint resolution, jint finger_position,
                                                                                jobject result1, jobject result2,
                                                                                jobject image) {
  return ReaderFrame(env, "QvfpddGetStreamImage", [&] {
    return CaptureImage(env, buffer_size, format, resolution, finger_position, result1, result2, image, true,
                        [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size,
                            uint8_t* buffer) {
                          return Entry<k_get_stream_image>()(static_cast<qvfpdd_handle>(handle), s, r, size, buffer);
                        });
  }, CallKind::kOrdinary, static_cast<uint64_t>(handle));
}

}  // extern "C"
