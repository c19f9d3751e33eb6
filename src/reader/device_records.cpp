// Natives of com.quenvora.kovirel.jni.Qvfpdd that read a reader's records:
// QvfpddGetCapabilities and QvfpddGetStatus. Both size their record by asking again while
// the library answers that it is too small, then copy it into the caller's objects. Each
// field is looked up once per call, on its object's own class: the same IDs serve the
// argument check before the library call and the stores after it.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "reader/loader.h"
#include "reader/negotiate.h"
#include "reader/reader_frame.h"
#include "reader/reader_records.h"

using namespace qv;
using namespace qv::reader;

namespace {

// Calls get(record) with records of growing size, from `first` bytes and never below `fixed`,
// as long as the library asks for more. On 0, *record holds the record and *size its size.
template <typename Get>
int32_t NegotiateRecord(uint32_t first, uint32_t fixed, NativeBuffer* record, uint32_t* size, Get&& get) {
  SizeRounds rounds;
  uint32_t want = first;
  for (;;) {
    const uint32_t passed = std::max(want, fixed);
    if (passed > kMaxRecordBytes || !record->Allocate(passed)) return kNoMemory;
    memset(record->data(), 0, passed);
    memcpy(record->data(), &passed, sizeof passed);
    const int32_t status = get(record->data());
    if (status == kMoreData) {
      uint32_t asked;
      memcpy(&asked, record->data(), sizeof asked);
      if (rounds.Again(passed, asked)) {
        want = asked;
        continue;
      }
    }
    *size = passed;
    return status;
  }
}

uint32_t WordAt(const uint8_t* record, size_t offset) {
  uint32_t w;
  memcpy(&w, record + offset, sizeof w);
  return w;
}

// The capabilities object's fields in the order they are stored, with the record word each
// comes from: flags become booleans (nonzero: true), the indicator type an int bit for bit.
struct CapabilityField {
  const char* name;
  const char* sig;
  size_t offset;
};
const CapabilityField kCapabilityFields[] = {
    {"can_capture", "Z", offsetof(qvfpdd_capabilities, can_capture)},
    {"can_stream", "Z", offsetof(qvfpdd_capabilities, can_stream)},
    {"can_extract_features", "Z", offsetof(qvfpdd_capabilities, can_extract_features)},
    {"can_match", "Z", offsetof(qvfpdd_capabilities, can_match)},
    {"can_identify", "Z", offsetof(qvfpdd_capabilities, can_identify)},
    {"has_fingerprint_storage", "Z", offsetof(qvfpdd_capabilities, has_fingerprint_storage)},
    {"indicator_type", "I", offsetof(qvfpdd_capabilities, indicator_type)},
    {"has_power_management", "Z", offsetof(qvfpdd_capabilities, has_power_management)},
    {"has_calibration", "Z", offsetof(qvfpdd_capabilities, has_calibration)},
    {"piv_compliant", "Z", offsetof(qvfpdd_capabilities, piv_compliant)},
};
constexpr size_t kCapabilityCount = sizeof kCapabilityFields / sizeof kCapabilityFields[0];

jint GetCapabilities(JNIEnv* env, jlong handle, jobject caps) {
  if (caps == nullptr) return kRefused;
  jfieldID ids[kCapabilityCount];
  jfieldID resolutions;
  {
    LocalRef<jclass> cls(env, env->GetObjectClass(caps));
    for (size_t i = 0; i < kCapabilityCount; ++i) {
      ids[i] = FieldIn(env, cls.get(), kCapabilityFields[i].name, kCapabilityFields[i].sig);
      if (ids[i] == nullptr) return kRefused;
    }
    resolutions = FieldIn(env, cls.get(), "resolutions", "[I");
    if (resolutions == nullptr) return kRefused;
  }
  NativeBuffer record;
  uint32_t size = 0;
  const int32_t status = NegotiateRecord(QVFPDD_CAPABILITIES_FIRST, QVFPDD_CAPABILITIES_FIXED, &record, &size,
                                         [&](uint8_t* r) {
                                           return Entry<k_get_device_capabilities>()(
                                               static_cast<qvfpdd_handle>(handle),
                                               reinterpret_cast<qvfpdd_capabilities*>(r));
                                         });
  if (status != kOk) return status;
  // Only the resolutions the record really holds; a larger count is the library's mistake.
  // The array is made first, so a JVM out of memory leaves the object as it was.
  const uint32_t room = (size - static_cast<uint32_t>(kResolutionsOffset)) / 4;
  const uint32_t n = std::min(WordAt(record.data(), offsetof(qvfpdd_capabilities, resolution_count)), room);
  LocalRef<jintArray> array(env, env->NewIntArray(static_cast<jsize>(n)));
  if (!array) {
    ClearPending(env);
    return kNoMemory;
  }
  if (n != 0)
    env->SetIntArrayRegion(array.get(), 0, static_cast<jsize>(n),
                           reinterpret_cast<const jint*>(record.data() + kResolutionsOffset));
  for (size_t i = 0; i < kCapabilityCount; ++i) {
    const uint32_t word = WordAt(record.data(), kCapabilityFields[i].offset);
    if (kCapabilityFields[i].sig[0] == 'Z')
      env->SetBooleanField(caps, ids[i], word != 0 ? JNI_TRUE : JNI_FALSE);
    else
      env->SetIntField(caps, ids[i], static_cast<jint>(word));
  }
  env->SetObjectField(caps, resolutions, array.get());
  return kOk;
}

jint GetStatus(JNIEnv* env, jlong handle, jobject status_obj, jobject holder) {
  // finger_detected and the holder's value are checked before the library is asked;
  // vendor_data is looked up only when the record carries vendor data, before anything is
  // stored (a status object without it is refused then, and left as it was).
  // The two class references lapse when the native returns: deleting them would cost two
  // more calls into the JVM on a native that makes only a handful.
  if (status_obj == nullptr || holder == nullptr) return kRefused;
  const jclass cls = env->GetObjectClass(status_obj);
  jfieldID finger_detected = FieldIn(env, cls, "finger_detected", "Z");
  jfieldID value = finger_detected ? FieldIn(env, env->GetObjectClass(holder), "value", "I") : nullptr;
  if (value == nullptr) return kRefused;
  NativeBuffer record;
  uint32_t size = 0;
  const int32_t status = NegotiateRecord(QVFPDD_STATUS_FIXED, QVFPDD_STATUS_FIXED, &record, &size, [&](uint8_t* r) {
    return Entry<k_get_device_status>()(static_cast<qvfpdd_handle>(handle), reinterpret_cast<qvfpdd_status*>(r));
  });
  if (status != kOk) return status;
  // The vendor data's array is made before anything is stored, so a JVM out of memory leaves
  // the objects as they were.
  jfieldID vendor_data = nullptr;
  LocalRef<jbyteArray> vendor(env, nullptr);
  if (size > QVFPDD_STATUS_FIXED) {
    vendor_data = FieldIn(env, cls, "vendor_data", "[B");
    if (vendor_data == nullptr) return kRefused;
    jint made = kOk;
    vendor.reset(NewByteArrayFrom(env, static_cast<jint>(size - kVendorDataOffset - kStatusUnreadTail),
                                  record.data() + kVendorDataOffset, &made));
    if (!vendor) return made;
  }
  env->SetIntField(holder, value, static_cast<jint>(WordAt(record.data(), offsetof(qvfpdd_status, reader_status))));
  const uint32_t finger = WordAt(record.data(), offsetof(qvfpdd_status, finger_detected));
  env->SetBooleanField(status_obj, finger_detected, finger != 0 ? JNI_TRUE : JNI_FALSE);
  if (vendor) env->SetObjectField(status_obj, vendor_data, vendor.get());
  return kOk;
}

}  // namespace

extern "C" {

// static int QvfpddGetCapabilities(long handle, Object capabilities)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetCapabilities(JNIEnv* env, jclass, jlong handle,
                                                                                 jobject capabilities) {
  return ReaderFrame(env, "QvfpddGetCapabilities", [&] { return GetCapabilities(env, handle, capabilities); });
}

// static int QvfpddGetStatus(long handle, Object status, Object readerStatus)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetStatus(JNIEnv* env, jclass, jlong handle,
                                                                           jobject status, jobject reader_status) {
  return ReaderFrame(env, "QvfpddGetStatus", [&] { return GetStatus(env, handle, status, reader_status); });
}

}  // extern "C"
