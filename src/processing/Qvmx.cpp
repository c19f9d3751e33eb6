// Natives of com.quenvora.kovirel.jni.Qvmx: engine selection, extraction, comparison,
// identification, import and conversion, enrollment.
#include "com_quenvora_kovirel_jni_Qvmx.h"

#include <stdint.h>

#include <mutex>

#include "bridge/fields.h"
#include "bridge/element_snapshot.h"
#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "bridge/native_buffer.h"
#include "bridge/two_call.h"
#include "kit/qvmx_api.h"
#include "records/candidates.h"
#include "processing/processing_common.h"
#include "records/fid_object.h"
#include "records/fmd_object.h"

using namespace qv;

namespace {

// The extraction natives: a buffer of fixed capacity, the library fills it, the template
// object is filled from at most that capacity.
template <typename Call>
jint ExtractInto(JNIEnv* env, jint fmd_format, jobject fmd, const FmdFields& fields, uint32_t capacity,
                 Call&& call) {
  NativeBuffer buffer(capacity);
  if (!buffer.ok()) return kNoMemory;
  uint32_t size = capacity;
  const jint status = call(buffer.data(), &size);
  if (status != kOk) return status;
  return AfterFill(status,
                   FillFmdObject(fields, fmd, fmd_format, static_cast<jint>(ClampToCapacity(size, capacity)),
                                 buffer.data()),
                   fields);
}

// The image imports that convert: the library's output, fetched by the two-call protocol,
// fills the image object as a record of the requested format.
template <typename Convert>
jint ConvertIntoFid(JNIEnv* env, jbyteArray image, jint requested_format, jobject target, Convert&& convert) {
  return ProduceFidObject(env, image, requested_format, target, [&](const ByteArrayRO& bytes, NativeBuffer* out) {
    return FetchTwoCall([&](uint8_t* buffer, uint32_t* size) { return convert(bytes, buffer, size); }, out);
  });
}

}  // namespace

extern "C" {

// Qvmx.QvmxSelectEngine(int engine) -> int; (I)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxSelectEngine(JNIEnv* env, jclass, jint engine) {
  return RunNative(env, [&] { return static_cast<jint>(qvmx_select_engine(nullptr, Unsigned(engine))); });
}

// Qvmx.QvmxCreateFmdFromRaw(byte[] image, int width, int height, int resolution,
//   int fingerPosition, int impressionType, int fmdFormat, Object fmd) -> int; ([BIIIIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxCreateFmdFromRaw(JNIEnv* env, jclass, jbyteArray image,
                                                                            jint width, jint height, jint resolution,
                                                                            jint finger_position, jint impression_type,
                                                                            jint fmd_format, jobject fmd) {
  return RunNative(env, [&]() -> jint {
    FmdFields fields(env, fmd, fmd_format);
    if (!image) return kRefused;
    if (!fields.ok()) return fields.status();
    return ExtractInto(
        env, fmd_format, fmd, fields, kTemplateViewCapacity, [&](uint8_t* buffer, uint32_t* size) -> jint {
          // The one input released with copy-back: what the library changes in the image
          // reaches the Java array.
          ByteArrayRW pixels(env, image);
          if (!pixels.ok()) return pixels.status();
          return qvmx_create_fmd_from_raw(pixels.data(), pixels.size(), Unsigned(width), Unsigned(height),
                                          Unsigned(resolution), Unsigned(finger_position), Unsigned(impression_type),
                                          Unsigned(fmd_format), buffer, size);
        });
  });
}

// Qvmx.QvmxCreateFmdFromFid(byte[] fid, int fidFormat, int viewCapacity, int fmdFormat, Object fmd) -> int;
//   ([BIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxCreateFmdFromFid(JNIEnv* env, jclass, jbyteArray fid,
                                                                            jint fid_format, jint view_capacity,
                                                                            jint fmd_format, jobject fmd) {
  return RunNative(env, [&]() -> jint {
    // Checked before the product is formed, so it stays far inside 32 bits.
    if (view_capacity < 0 || view_capacity > kMaxViewCapacity) return kRefused;
    FmdFields fields(env, fmd, fmd_format);
    if (!fid) return kRefused;
    if (!fields.ok()) return fields.status();
    const uint32_t capacity = Unsigned(view_capacity) * kTemplateViewCapacity;
    return ExtractInto(env, fmd_format, fmd, fields, capacity, [&](uint8_t* buffer, uint32_t* size) -> jint {
      ByteArrayRO record(env, fid);
      if (!record.ok()) return record.status();
      return qvmx_create_fmd_from_fid(Unsigned(fid_format), record.data(), record.size(), Unsigned(fmd_format), buffer,
                                      size);
    });
  });
}

// Qvmx.QvmxCompare(byte[] fmd1, int format1, int view1, byte[] fmd2, int format2, int view2,
//   Object result) -> int; ([BII[BIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxCompare(JNIEnv* env, jclass, jbyteArray fmd1,
                                                                   jint format1, jint view1, jbyteArray fmd2,
                                                                   jint format2, jint view2, jobject result) {
  return RunNative(env, [&] {
    return AnswerThroughHolder(env, result, [&](uint32_t* score) -> jint {
      ByteArrayRO first(env, fmd1);
      if (!first.ok()) return first.status();
      ByteArrayRO second(env, fmd2);
      if (!second.ok()) return second.status();
      return qvmx_compare(Unsigned(format1), first.data(), first.size(), Unsigned(view1), Unsigned(format2),
                          second.data(), second.size(), Unsigned(view2), score);
    });
  });
}

// Qvmx.QvmxIdentify(byte[] probe, int probeFormat, int probeView, byte[][] gallery, int galleryFormat,
//   int parameter, Object count, Object[] candidates) -> int;
//   ([BII[[BIILjava/lang/Object;[Ljava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxIdentify(JNIEnv* env, jclass, jbyteArray probe,
                                                                    jint probe_format, jint probe_view,
                                                                    jobjectArray gallery, jint gallery_format,
                                                                    jint parameter, jobject count,
                                                                    jobjectArray candidates) {
  return RunNative(env, [&]() -> jint {
    jfieldID count_value = FieldOf(env, count, "value", "I");
    if (!probe || !gallery || !count_value) return kRefused;
    // Every candidate object is taken once and checked now; the same ones are filled after.
    // The room for local references covers the gallery's too, taken next.
    CandidateTargets targets(env);
    const jint checked = targets.Take(candidates, env->GetArrayLength(gallery));
    if (checked != kOk) return checked;
    const jsize capacity = targets.capacity();

    // The gallery's elements are taken once, into a snapshot only the module holds: each is
    // pinned and released through that same reference, whatever another Java thread puts into
    // the caller's array meanwhile. Its size is the snapshot's.
    ElementSnapshot gallery_elements(env);
    const jint taken = gallery_elements.Take(gallery);
    if (taken != kOk) return taken;
    NativeArray<qvmx_candidate> entries(static_cast<size_t>(capacity));
    if (!entries.ok()) return kNoMemory;

    ByteArrayRO pinned_probe(env, probe);
    if (!pinned_probe.ok()) return pinned_probe.status();
    PinnedByteArrays pinned_gallery(env, gallery_elements);
    const jint pinned = pinned_gallery.Pin();
    if (pinned != kOk) return pinned;

    uint32_t found = static_cast<uint32_t>(capacity);
    const jint status = qvmx_identify(Unsigned(probe_format), pinned_probe.data(), pinned_probe.size(),
                                      Unsigned(probe_view), Unsigned(gallery_format), pinned_gallery.count(),
                                      pinned_gallery.pointers(), pinned_gallery.lengths(), Unsigned(parameter), &found,
                                      entries.data());
    pinned_gallery.release();
    pinned_probe.release();
    if (status != kOk) return status;

    // Never more entries than were allocated; the holder still tells the library's count.
    const uint32_t filled = ClampToCapacity(found, static_cast<uint32_t>(capacity));
    for (uint32_t j = 0; j < filled; ++j) targets.Store(static_cast<jsize>(j), entries[j]);
    env->SetIntField(count, count_value, static_cast<jint>(found));
    return kOk;
  });
}

// Qvmx.QvmxImportFmd(int sourceFormat, byte[] fmd, int requestedFormat, Object target) -> int;
//   (I[BILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxImportFmd(JNIEnv* env, jclass, jint source_format,
                                                                     jbyteArray fmd, jint requested_format,
                                                                     jobject target) {
  return RunNative(env, [&]() -> jint {
    FmdFields fields(env, target, requested_format);  // the check, and the fill's look-ups
    if (!fmd) return kRefused;
    if (!fields.ok()) return fields.status();
    ByteArrayRO bytes(env, fmd);
    if (!bytes.ok()) return bytes.status();
    // Same format: the filling is the whole work and its status is the native's.
    if (source_format == requested_format)
      return FillFmdObject(fields, target, source_format, bytes.length(), bytes.data());
    NativeBuffer out;
    const TwoCallResult fetched = FetchTwoCall(
        [&](uint8_t* buffer, uint32_t* size) {
          return qvmx_fmd_convert(Unsigned(source_format), bytes.data(), bytes.size(), Unsigned(requested_format),
                                  buffer, size);
        },
        &out);
    if (!fetched.delivered) return fetched.status;
    return AfterFill(fetched.status,
                     FillFmdObject(fields, target, requested_format, static_cast<jint>(fetched.size), out.data()),
                     fields);
  });
}

// Qvmx.QvmxImportQvFid(byte[] image, int requestedFormat, int conversion1, int conversion2,
//   Object target) -> int; ([BIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxImportQvFid(JNIEnv* env, jclass, jbyteArray image,
                                                                       jint requested_format, jint conversion1,
                                                                       jint conversion2, jobject target) {
  return RunNative(env, [&]() -> jint {
    return ConvertIntoFid(env, image, requested_format, target,
                          [&](const ByteArrayRO& bytes, uint8_t* buffer, uint32_t* size) {
                            return qvmx_qv_fid_convert(bytes.data(), bytes.size(), Unsigned(requested_format),
                                                       Unsigned(conversion1), Unsigned(conversion2), buffer, size);
                          });
  });
}

// Qvmx.QvmxImportFid(byte[] fid, int format, Object target) -> int; ([BILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxImportFid(JNIEnv* env, jclass, jbyteArray fid,
                                                                     jint format, jobject target) {
  return RunNative(env, [&]() -> jint {
    if (!fid) return kRefused;
    FidFields fields(env, target);
    if (!fields.ok()) return fields.status();
    ByteArrayRO bytes(env, fid);
    if (!bytes.ok()) return bytes.status();
    return FillFidObject(fields, target, format, bytes.length(), bytes.data());
  });
}

// Qvmx.QvmxImportRaw(byte[] image, int width, int height, int resolution, int fingerPosition,
//   int impressionType, int requestedFormat, int conversion1, int conversion2, Object target) -> int;
//   ([BIIIIIIIILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxImportRaw(JNIEnv* env, jclass, jbyteArray image,
                                                                     jint width, jint height, jint resolution,
                                                                     jint finger_position, jint impression_type,
                                                                     jint requested_format, jint conversion1,
                                                                     jint conversion2, jobject target) {
  return RunNative(env, [&]() -> jint {
    return ConvertIntoFid(
        env, image, requested_format, target, [&](const ByteArrayRO& bytes, uint8_t* buffer, uint32_t* size) {
          return qvmx_raw_convert(bytes.data(), bytes.size(), Unsigned(width), Unsigned(height), Unsigned(resolution),
                                  Unsigned(finger_position), Unsigned(impression_type), Unsigned(requested_format),
                                  Unsigned(conversion1), Unsigned(conversion2), buffer, size);
        });
  });
}

// Qvmx.QvmxStartEnrollment(int argument) -> int; (I)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxStartEnrollment(JNIEnv* env, jclass, jint argument) {
  return RunNative(env, [&] {
    std::lock_guard<std::mutex> one(ProcessingStateLock());
    return static_cast<jint>(qvmx_start_enrollment(Unsigned(argument)));
  });
}

// Qvmx.QvmxAddToEnrollment(byte[] fmd, int format, int view) -> int; ([BII)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxAddToEnrollment(JNIEnv* env, jclass, jbyteArray fmd,
                                                                           jint format, jint view) {
  return RunNative(env, [&]() -> jint {
    ByteArrayRO bytes(env, fmd);
    if (!bytes.ok()) return bytes.status();
    std::lock_guard<std::mutex> one(ProcessingStateLock());
    return qvmx_add_to_enrollment(Unsigned(format), bytes.data(), bytes.size(), Unsigned(view));
  });
}

// Qvmx.QvmxCreateEnrollmentFmd(int format, Object target) -> int; (ILjava/lang/Object;)I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxCreateEnrollmentFmd(JNIEnv* env, jclass, jint format,
                                                                               jobject target) {
  return RunNative(env, [&]() -> jint {
    FmdFields fields(env, target, format);
    if (!fields.ok()) return fields.status();
    NativeBuffer out;
    TwoCallResult fetched;
    {
      // The size query and the fetch see one enrollment: no addition comes between them.
      std::lock_guard<std::mutex> one(ProcessingStateLock());
      fetched = FetchTwoCall([](uint8_t* buffer, uint32_t* size) { return qvmx_create_enrollment_fmd(buffer, size); },
                             &out);
    }
    if (!fetched.delivered) return fetched.status;
    return AfterFill(fetched.status, FillFmdObject(fields, target, format, static_cast<jint>(fetched.size), out.data()),
                     fields);
  });
}

// Qvmx.QvmxFinishEnrollment() -> int; ()I
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvmx_QvmxFinishEnrollment(JNIEnv* env, jclass) {
  return RunNative(env, [] {
    std::lock_guard<std::mutex> one(ProcessingStateLock());
    return static_cast<jint>(qvmx_finish_enrollment());
  });
}

}  // extern "C"
