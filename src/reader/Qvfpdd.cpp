// The natives of com.quenvora.kovirel.jni.Qvfpdd: reader access over the run-time loaded reader
// library. Every native but SetTracing runs in one frame: a trace scope named after its Java
// method, status 0x05BA044D at once (no Java argument touched) while the library is not
// loaded, otherwise its arguments checked, one library call, and the records turned into Java
// values. No lock is held while the library runs, so a cancel from another thread reaches a
// capture that waits inside it.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "pal/pal.h"
#include "reader/call_gate.h"
#include "reader/loader.h"
#include "reader/modified_utf8.h"
#include "reader/negotiate.h"
#include "records/fid_object.h"
#include "trace/trace.h"

using QVTraceNS::CTraceScope;

namespace qv {
namespace reader {
namespace {

// Set by the first QvfpddInit of the process and never cleared: COM is initialised once for
// the library, on that thread. Read and written under LifecycleLock() only.
bool g_com_initialised = false;

// The largest image buffer a capture or stream image allocates, whether the Java caller or
// the library asks for it: 64 MiB, far beyond any reader's image record.
constexpr uint32_t kMaxImageBytes = 64u << 20;
// The largest capabilities or status record the library may ask for.
constexpr uint32_t kMaxRecordBytes = 1u << 20;

// A query for more readers than this is refused as an allocation failure would be: a real
// capacity is the length of three Java arrays, and no machine has thousands of readers.
constexpr uint32_t kMaxQueryCapacity = 4096;

// Parameter ids the module knows, and their sizes in bytes (0: refused).
uint32_t ParameterSize(jint id) {
  switch (static_cast<uint32_t>(id)) {
    case 0x0100:
    case 0x0104:
    case 0x0105:
    case 0xF003:
      return 1;
    case 0x0302:
      return 16;
    default:
      return 0;
  }
}

// A buffer that may also be no buffer at all (a stream image of size 0 gets a null pointer).
class ImageBuffer {
 public:
  ImageBuffer() = default;
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  ~ImageBuffer() { pal::Free(data_); }
  // Frees the old buffer; allocates size bytes (a valid pointer even for 0) unless none is wanted.
  bool Reset(uint32_t size, bool want) {
    pal::Free(data_);
    data_ = nullptr;
    if (!want) return true;
    data_ = static_cast<uint8_t*>(pal::Alloc(size));
    return data_ != nullptr;
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

jsize LengthOf(JNIEnv* env, jobjectArray a) { return a ? env->GetArrayLength(a) : 0; }

// The frame shared by the natives that need no trace call of their own. The call holds its
// admission until the body has left the library, so an Exit waits for it.
template <typename Body>
jint ReaderFrame(JNIEnv* env, const char* scope_name, Body&& body, CallKind kind = CallKind::kOrdinary) {
  return RunNative(env, [&]() -> jint {
    CTraceScope scope(scope_name);
    ReaderCall call(kind);
    if (!call.admitted()) return kNotLoaded;
    return body();
  });
}

// The same frame for natives whose work makes no JNI call at all (the handle-only calls):
// the JVM enters a native with no exception pending and nothing here could raise one, so
// the boundary's exception check, a transition into the JVM that costs more than the rest
// of such a native, is left out.
template <typename Body>
jint ReaderCallFrame(const char* scope_name, Body&& body, CallKind kind = CallKind::kOrdinary) {
  return ReaderFrame(nullptr, scope_name, body, kind);
}

// ---- enumeration -------------------------------------------------------------------------

const char kDescriptionClass[] = "com/quenvora/kovirel/Reader$Description";
const char kIdClass[] = "com/quenvora/kovirel/Reader$Id";
const char kVersionClass[] = "com/quenvora/kovirel/Reader$Version";
const char kVersionInfoSig[] = "Lcom/quenvora/kovirel/Reader$VersionInfo;";
const char kStringSig[] = "Ljava/lang/String;";

// The classes and fields a reader description is filled through, looked up once per call.
struct DescriptionFields {
  LocalRef<jclass> description, id, version;
  jfieldID name = nullptr, serial = nullptr, id_obj = nullptr, version_obj = nullptr;
  jfieldID product_id = nullptr, vendor_id = nullptr, product_name = nullptr, vendor_name = nullptr;
  jfieldID hardware = nullptr, firmware = nullptr;

  explicit DescriptionFields(JNIEnv* env)
      : description(env, FindClassQuietly(env, kDescriptionClass)),
        id(env, FindClassQuietly(env, kIdClass)),
        version(env, FindClassQuietly(env, kVersionClass)) {
    name = FieldIn(env, description.get(), "name", kStringSig);
    serial = FieldIn(env, description.get(), "serial_number", kStringSig);
    id_obj = FieldIn(env, description.get(), "id", "Lcom/quenvora/kovirel/Reader$Id;");
    version_obj = FieldIn(env, description.get(), "version", "Lcom/quenvora/kovirel/Reader$Version;");
    product_id = FieldIn(env, id.get(), "product_id", "I");
    vendor_id = FieldIn(env, id.get(), "vendor_id", "I");
    product_name = FieldIn(env, id.get(), "product_name", kStringSig);
    vendor_name = FieldIn(env, id.get(), "vendor_name", kStringSig);
    hardware = FieldIn(env, version.get(), "hardware_version", kVersionInfoSig);
    firmware = FieldIn(env, version.get(), "firmware_version", kVersionInfoSig);
  }

  bool complete() const {
    return name && serial && id_obj && version_obj && product_id && vendor_id && product_name && vendor_name &&
           hardware && firmware;
  }

  static jclass FindClassQuietly(JNIEnv* env, const char* name) {
    jclass c = env->FindClass(name);
    if (c == nullptr) ClearPending(env);
    return c;
  }
};

bool IsIntHolder(JNIEnv* env, jobject holder) { return HasFields(env, holder, {{"value", "I"}}); }

bool IsVersionInfo(JNIEnv* env, jobject info) {
  return HasFields(env, info, {{"major", "I"}, {"minor", "I"}, {"maintenance", "I"}});
}

// Everything reader i will be filled into exists and has its fields.
bool ReaderSlotUsable(JNIEnv* env, const DescriptionFields& f, jobjectArray descriptions, jobjectArray codes_1448,
                      jobjectArray codes_1444, jsize i) {
  LocalRef<jobject> d(env, env->GetObjectArrayElement(descriptions, i));
  if (!d || !env->IsInstanceOf(d.get(), f.description.get())) return false;
  LocalRef<jobject> id(env, env->GetObjectField(d.get(), f.id_obj));
  LocalRef<jobject> version(env, env->GetObjectField(d.get(), f.version_obj));
  if (!id || !version || !HasFields(env, version.get(), {{"bcd_revision", "I"}})) return false;
  LocalRef<jobject> hw(env, env->GetObjectField(version.get(), f.hardware));
  LocalRef<jobject> fw(env, env->GetObjectField(version.get(), f.firmware));
  if (!IsVersionInfo(env, hw.get()) || !IsVersionInfo(env, fw.get())) return false;
  LocalRef<jobject> h1(env, env->GetObjectArrayElement(codes_1448, i));
  LocalRef<jobject> h2(env, env->GetObjectArrayElement(codes_1444, i));
  return IsIntHolder(env, h1.get()) && IsIntHolder(env, h2.get());
}

// The four texts of one reader as Java strings.
struct ReaderTexts {
  jstring name = nullptr, serial = nullptr, product = nullptr, vendor = nullptr;
};

// The text of a record field as a new Java string (a local reference); null, with nothing
// pending, when the JVM has no memory.
jstring NewText(JNIEnv* env, const char* text, size_t capacity) {
  jstring s = env->NewStringUTF(ModifiedUtf8(text, capacity).c_str());
  if (!s) ClearPending(env);
  return s;
}

bool MakeTexts(JNIEnv* env, const qvfpdd_device_info& rec, ReaderTexts* t) {
  t->name = NewText(env, rec.name, sizeof rec.name);
  t->serial = t->name ? NewText(env, rec.serial_number, sizeof rec.serial_number) : nullptr;
  t->product = t->serial ? NewText(env, rec.product_name, sizeof rec.product_name) : nullptr;
  t->vendor = t->product ? NewText(env, rec.vendor_name, sizeof rec.vendor_name) : nullptr;
  return t->vendor != nullptr;
}

void SetVersionInfo(JNIEnv* env, jobject info, uint32_t major, uint32_t minor, uint32_t maintenance) {
  SetIntOf(env, info, "major", major);
  SetIntOf(env, info, "minor", minor);
  SetIntOf(env, info, "maintenance", maintenance);
}

// Fills reader i with its texts made beforehand; every other local reference is released
// as soon as it has been used.
void FillReader(JNIEnv* env, const DescriptionFields& f, const qvfpdd_device_info& rec, const ReaderTexts& texts,
                jobjectArray descriptions, jobjectArray codes_1448, jobjectArray codes_1444, jsize i) {
  LocalRef<jobject> d(env, env->GetObjectArrayElement(descriptions, i));
  env->SetObjectField(d.get(), f.name, texts.name);
  env->SetObjectField(d.get(), f.serial, texts.serial);
  {
    LocalRef<jobject> id(env, env->GetObjectField(d.get(), f.id_obj));
    env->SetIntField(id.get(), f.product_id, static_cast<jint>(rec.product_id));
    env->SetIntField(id.get(), f.vendor_id, static_cast<jint>(rec.vendor_id));
    env->SetObjectField(id.get(), f.product_name, texts.product);
    env->SetObjectField(id.get(), f.vendor_name, texts.vendor);
  }
  {
    LocalRef<jobject> version(env, env->GetObjectField(d.get(), f.version_obj));
    SetIntOf(env, version.get(), "bcd_revision", rec.bcd_revision);
    LocalRef<jobject> hw(env, env->GetObjectField(version.get(), f.hardware));
    SetVersionInfo(env, hw.get(), rec.hw_major, rec.hw_minor, rec.hw_maintenance);
    hw.reset();
    LocalRef<jobject> fw(env, env->GetObjectField(version.get(), f.firmware));
    SetVersionInfo(env, fw.get(), rec.fw_major, rec.fw_minor, rec.fw_maintenance);
  }
  // The reader codes cross over: the third argument takes the word at 1448, the fourth 1444.
  LocalRef<jobject> h1(env, env->GetObjectArrayElement(codes_1448, i));
  SetHolderValue(env, h1.get(), static_cast<jint>(rec.code_1448));
  h1.reset();
  LocalRef<jobject> h2(env, env->GetObjectArrayElement(codes_1444, i));
  SetHolderValue(env, h2.get(), static_cast<jint>(rec.code_1444));
}

jint QueryDevices(JNIEnv* env, jobject count_holder, jobjectArray descriptions, jobjectArray codes_1448,
                  jobjectArray codes_1444) {
  jfieldID count_field = FieldOf(env, count_holder, "value", "I");
  if (count_field == nullptr) return kRefused;
  const uint32_t capacity = static_cast<uint32_t>(env->GetIntField(count_holder, count_field));
  // Never more readers than every one of the three arrays has room for.
  const uint32_t fillable = std::min<uint32_t>(
      capacity, static_cast<uint32_t>(std::min({LengthOf(env, descriptions), LengthOf(env, codes_1448),
                                                LengthOf(env, codes_1444)})));
  DescriptionFields fields(env);
  if (!fields.complete()) return kRefused;
  for (uint32_t i = 0; i < fillable; ++i)
    if (!ReaderSlotUsable(env, fields, descriptions, codes_1448, codes_1444, static_cast<jsize>(i))) return kRefused;

  NativeArray<qvfpdd_device_info> records;
  if (capacity != 0) {
    if (capacity > kMaxQueryCapacity || !records.Allocate(capacity)) return kNoMemory;
    memset(records.data(), 0, capacity * sizeof(qvfpdd_device_info));
    for (uint32_t i = 0; i < capacity; ++i) records[i].size = sizeof(qvfpdd_device_info);
  }
  uint32_t count = capacity;
  const int32_t status = Entry<k_query_devices>()(&count, records.data());
  if (status != kOk && status != kMoreData) return status;
  const uint32_t n = std::min(fillable, count);
  // Every text is made before anything is stored, in a local frame that holds them all, so a
  // JVM out of memory leaves the count holder and every description as they were.
  std::vector<ReaderTexts> texts(n);
  if (env->PushLocalFrame(static_cast<jint>(4 * n + 8)) != JNI_OK) {
    ClearPending(env);
    return kNoMemory;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!MakeTexts(env, records[i], &texts[i])) {
      env->PopLocalFrame(nullptr);
      return kNoMemory;
    }
  }
  env->SetIntField(count_holder, count_field, static_cast<jint>(count));
  for (uint32_t i = 0; i < n; ++i)
    FillReader(env, fields, records[i], texts[i], descriptions, codes_1448, codes_1444, static_cast<jsize>(i));
  env->PopLocalFrame(nullptr);
  return status;
}

// ---- capabilities and status -------------------------------------------------------------

const FieldSpec kCapabilityFields[] = {
    {"can_capture", "Z"},          {"can_stream", "Z"},      {"can_extract_features", "Z"},
    {"can_match", "Z"},            {"can_identify", "Z"},    {"has_fingerprint_storage", "Z"},
    {"indicator_type", "I"},       {"has_power_management", "Z"}, {"has_calibration", "Z"},
    {"piv_compliant", "Z"},        {"resolutions", "[I"},
};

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

jint GetCapabilities(JNIEnv* env, jlong handle, jobject caps) {
  if (!HasFields(env, caps, kCapabilityFields, sizeof kCapabilityFields / sizeof kCapabilityFields[0]))
    return kRefused;
  NativeBuffer record;
  uint32_t size = 0;
  const int32_t status = NegotiateRecord(QVFPDD_CAPABILITIES_FIRST, QVFPDD_CAPABILITIES_FIXED, &record, &size,
                                         [&](uint8_t* r) {
                                           return Entry<k_get_device_capabilities>()(
                                               static_cast<qvfpdd_handle>(handle),
                                               reinterpret_cast<qvfpdd_capabilities*>(r));
                                         });
  if (status != kOk) return status;
  const auto* rec = reinterpret_cast<const qvfpdd_capabilities*>(record.data());
  // Only the resolutions the record really holds; a larger count is the library's mistake.
  // The array is made first, so a JVM out of memory leaves the object as it was.
  const uint32_t room = (size - QVFPDD_CAPABILITIES_FIXED) / 4;
  const uint32_t n = std::min(rec->resolution_count, room);
  LocalRef<jintArray> array(env, env->NewIntArray(static_cast<jsize>(n)));
  if (!array) {
    ClearPending(env);
    return kNoMemory;
  }
  {
    IntArrayRW elems(env, array.get());
    if (!elems.ok()) return elems.status();
    if (n != 0) memcpy(elems.data(), record.data() + QVFPDD_CAPABILITIES_FIXED, n * 4u);
  }
  SetBooleanOf(env, caps, "can_capture", rec->can_capture != 0);
  SetBooleanOf(env, caps, "can_stream", rec->can_stream != 0);
  SetBooleanOf(env, caps, "can_extract_features", rec->can_extract_features != 0);
  SetBooleanOf(env, caps, "can_match", rec->can_match != 0);
  SetBooleanOf(env, caps, "can_identify", rec->can_identify != 0);
  SetBooleanOf(env, caps, "has_fingerprint_storage", rec->has_fingerprint_storage != 0);
  SetIntOf(env, caps, "indicator_type", rec->indicator_type);
  SetBooleanOf(env, caps, "has_power_management", rec->has_power_management != 0);
  SetBooleanOf(env, caps, "has_calibration", rec->has_calibration != 0);
  SetBooleanOf(env, caps, "piv_compliant", rec->piv_compliant != 0);
  jfieldID resolutions = FieldOf(env, caps, "resolutions", "[I");
  env->SetObjectField(caps, resolutions, array.get());
  return kOk;
}

jint GetStatus(JNIEnv* env, jlong handle, jobject status_obj, jobject holder) {
  // Each field is looked up once per call, on its object's own class: the same IDs serve the
  // argument check and the stores.
  if (status_obj == nullptr) return kRefused;
  jfieldID finger_detected, vendor_data;
  {
    LocalRef<jclass> cls(env, env->GetObjectClass(status_obj));
    finger_detected = FieldIn(env, cls.get(), "finger_detected", "Z");
    vendor_data = finger_detected ? FieldIn(env, cls.get(), "vendor_data", "[B") : nullptr;
  }
  jfieldID value = vendor_data ? FieldOf(env, holder, "value", "I") : nullptr;
  if (value == nullptr) return kRefused;
  NativeBuffer record;
  uint32_t size = 0;
  const int32_t status = NegotiateRecord(QVFPDD_STATUS_FIXED, QVFPDD_STATUS_FIXED, &record, &size, [&](uint8_t* r) {
    return Entry<k_get_device_status>()(static_cast<qvfpdd_handle>(handle), reinterpret_cast<qvfpdd_status*>(r));
  });
  if (status != kOk) return status;
  const auto* rec = reinterpret_cast<const qvfpdd_status*>(record.data());
  // The record's size counts four bytes beyond the vendor data. Their array is made before
  // anything is stored, so a JVM out of memory leaves the objects as they were.
  LocalRef<jbyteArray> vendor(env, nullptr);
  if (size > QVFPDD_STATUS_FIXED) {
    jint made = kOk;
    vendor.reset(NewByteArrayFrom(env, static_cast<jint>(size - QVFPDD_STATUS_FIXED), record.data() + 12, &made));
    if (!vendor) return made;
  }
  env->SetIntField(holder, value, static_cast<jint>(rec->reader_status));
  env->SetBooleanField(status_obj, finger_detected, rec->finger_detected != 0 ? JNI_TRUE : JNI_FALSE);
  if (vendor) env->SetObjectField(status_obj, vendor_data, vendor.get());
  return kOk;
}

// ---- capture and streaming ---------------------------------------------------------------

template <typename Call>
jint CaptureImage(JNIEnv* env, jint buffer_size, jint format, jint setting1, jint setting2, jobject result1,
                  jobject result2, jobject image, bool null_when_empty, Call&& call) {
  // The image object is checked as FillFidObject will fill it (m_data, the header ints, a
  // view array of view objects): an image the library delivers must not be lost to an object
  // that cannot take it.
  // The holders' fields are looked up once per call, for the check and the stores.
  jfieldID value1 = FieldOf(env, result1, "value", "I");
  jfieldID value2 = value1 ? FieldOf(env, result2, "value", "I") : nullptr;
  if (value2 == nullptr) return kRefused;
  // The image object's fields, looked up once for this check and the fill.
  FidFields image_fields(env, image);
  if (!image_fields.ok()) return kRefused;
  // A size from Java is a count of bytes: never negative, never past the bound.
  if (buffer_size < 0 || static_cast<uint32_t>(buffer_size) > kMaxImageBytes) return kRefused;
  qvfpdd_capture_settings settings = {sizeof settings, static_cast<uint32_t>(format), static_cast<uint32_t>(setting1),
                                      static_cast<uint32_t>(setting2)};
  qvfpdd_capture_result result;
  memset(&result, 0, sizeof result);
  result.size = sizeof result;
  uint32_t image_size = static_cast<uint32_t>(buffer_size);
  uint32_t passed = 0;
  ImageBuffer buffer;
  SizeRounds rounds;
  int32_t status;
  for (;;) {
    passed = image_size;
    // What the library asks for is bounded as the caller's size is.
    if (passed > kMaxImageBytes || !buffer.Reset(passed, !(null_when_empty && passed == 0))) return kNoMemory;
    status = call(&settings, &result, &image_size, buffer.data());
    if (status == kMoreData && rounds.Again(passed, image_size)) continue;
    break;
  }
  if (status != kOk) return status;
  if (result.image_delivered != 0 && image_size != 0 && buffer.data() != nullptr) {
    // An image said to be larger than its buffer is read no further than the buffer. The
    // image goes first: a JVM out of memory for its bytes then leaves the holders as well
    // as the image as they were.
    const uint32_t length = std::min(image_size, passed);
    jint fill = FillFidObject(format, static_cast<jint>(length), buffer.data(), env, image, &image_fields);
    if (fill == kNoMemory) return kNoMemory;
  }
  // The first holder takes the word at offset 12, the second the word at offset 8.
  env->SetIntField(result1, value1, static_cast<jint>(result.word_12));
  env->SetIntField(result2, value2, static_cast<jint>(result.word_8));
  return kOk;
}

}  // namespace
}  // namespace reader
}  // namespace qv

using namespace qv;
using namespace qv::reader;

extern "C" {

// static int SetTracing(boolean enable)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_SetTracing(JNIEnv*, jclass, jboolean) {
  // Tracing follows the registry settings alone.
  return kOk;
}

// static int QvfpddInit()
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddInit(JNIEnv* env, jclass) {
  return RunNative(env, []() -> jint {
    // One Init or Exit at a time; reader calls do not take this lock.
    std::lock_guard<std::mutex> lifecycle(LifecycleLock());
    if (!g_com_initialised) {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      g_com_initialised = true;
    }
    CTraceScope scope("QvfpddInit");
    // A library already loaded is replaced: not under a call still running in it.
    if (Loaded()) CloseGateAndDrain();
    if (!LoadQVFPDD()) return kNotLoaded;
    // A failing qvfpdd_init leaves the library loaded. Calls are admitted once it returned.
    const int32_t status = Entry<k_init>()();
    OpenGate();
    return status;
  });
}

// static int QvfpddExit()
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddExit(JNIEnv* env, jclass) {
  // No JNI call: no environment for the boundary to check.
  return RunNative(nullptr, []() -> jint {
    CTraceScope scope("QvfpddExit");
    std::lock_guard<std::mutex> lifecycle(LifecycleLock());
    if (!Loaded()) return kNotLoaded;
    // New calls answer "not loaded" from here on; the library is left only once the calls in
    // flight have left it (a waiting capture: once it is cancelled or gets its finger).
    CloseGateAndDrain();
    const int32_t status = Entry<k_exit>()();
    UnloadQVFPDD();
    return status;
  });
}

// static int QvfpddQueryDevices(Object count, Object[] descriptions, Object[] codes, Object[] otherCodes)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddQueryDevices(JNIEnv* env, jclass, jobject count,
                                                                              jobjectArray descriptions,
                                                                              jobjectArray codes,
                                                                              jobjectArray other_codes) {
  return ReaderFrame(env, "QvfpddQueryDevices",
                     [&] { return QueryDevices(env, count, descriptions, codes, other_codes); });
}

// static int QvfpddOpen(String name, int flags, Object handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddOpen(JNIEnv* env, jclass, jstring name, jint flags,
                                                                      jobject handle) {
  return ReaderFrame(env, "QvfpddOpen", [&]() -> jint {
    jfieldID handle_field = FieldOf(env, handle, "value", "J");
    if (handle_field == nullptr || name == nullptr) return kRefused;
    // Every open initialises COM on its thread, also when the open then fails.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    qvfpdd_handle h = 0;
    int32_t status;
    {
      ScopedUtfChars chars(env, name);
      if (!chars.ok()) return chars.status();
      status = Entry<k_open_ext>()(chars.c_str(), static_cast<uint32_t>(flags), &h);
    }
    // Whatever the library left in the handle variable, whatever it answered.
    env->SetLongField(handle, handle_field, static_cast<jlong>(h));
    return status;
  });
}

// static int QvfpddClose(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddClose(JNIEnv* env, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddClose", [&]() -> jint {
    const int32_t status = Entry<k_close>()(static_cast<qvfpdd_handle>(handle));
    CoUninitialize();
    return status;
  });
}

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

// static int QvfpddReset(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddReset(JNIEnv* env, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddReset", [&] { return Entry<k_reset>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddCalibrate(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCalibrate(JNIEnv* env, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddCalibrate",
                    [&] { return Entry<k_calibrate>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddCapture(long handle, int bufferSize, int format, int setting1, int setting2, int option,
//                          Object result1, Object result2, Object image)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCapture(JNIEnv* env, jclass, jlong handle,
                                                                         jint buffer_size, jint format,
                                                                         jint setting1, jint setting2, jint option,
                                                                         jobject result1, jobject result2,
                                                                         jobject image) {
  return ReaderFrame(env, "QvfpddCapture", [&] {
    return CaptureImage(env, buffer_size, format, setting1, setting2, result1, result2, image, false,
                        [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size,
                            uint8_t* buffer) {
                          return Entry<k_capture>()(static_cast<qvfpdd_handle>(handle), s,
                                                    static_cast<uint32_t>(option), r, size, buffer);
                        });
  });
}

// static int QvfpddCaptureCancel(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCaptureCancel(JNIEnv* env, jclass, jlong handle) {
  // Admitted also while Init or Exit waits for calls in flight: it is what ends a waiting capture.
  return ReaderCallFrame(
      "QvfpddCaptureCancel", [&] { return Entry<k_cancel>()(static_cast<qvfpdd_handle>(handle)); },
      CallKind::kCancel);
}

// static int QvfpddStartStream(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddStartStream(JNIEnv* env, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddStartStream",
                    [&] { return Entry<k_start_stream>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddStopStream(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddStopStream(JNIEnv* env, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddStopStream",
                    [&] { return Entry<k_stop_stream>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddGetStreamImage(long handle, int bufferSize, int format, int setting1, int setting2,
//                                 Object result1, Object result2, Object image)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetStreamImage(JNIEnv* env, jclass, jlong handle,
                                                                                jint buffer_size, jint format,
                                                                                jint setting1, jint setting2,
                                                                                jobject result1, jobject result2,
                                                                                jobject image) {
  return ReaderFrame(env, "QvfpddGetStreamImage", [&] {
    return CaptureImage(env, buffer_size, format, setting1, setting2, result1, result2, image, true,
                        [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size,
                            uint8_t* buffer) {
                          return Entry<k_get_stream_image>()(static_cast<qvfpdd_handle>(handle), s, r, size, buffer);
                        });
  });
}

// static int QvfpddSetParameter(long handle, int id, byte[] value)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddSetParameter(JNIEnv* env, jclass, jlong handle,
                                                                              jint id, jbyteArray value) {
  return RunNative(env, [&]() -> jint {
    CTraceScope scope("QvfpddSetParameter");
    ReaderCall call;
    if (!call.admitted()) {
      scope.Error("", kNotLoaded);
      return kNotLoaded;
    }
    int32_t status;
    {
      ByteArrayRO bytes(env, value);
      if (!bytes.ok() || bytes.size() == 0) {
        scope.Error("buffer size is 0 or buffer is NULL", kRefused);
        return kRefused;
      }
      // An id outside the table has size 0 and always ends here.
      if (bytes.size() != ParameterSize(id)) {
        scope.Error("wrong bufer size", kRefused);
        return kRefused;
      }
      // Released with JNI_ABORT: whatever the library writes into the bytes stays native.
      status = Entry<k_set_parameter>()(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id), bytes.size(),
                                        const_cast<uint8_t*>(bytes.data()));
    }
    scope.Error("", status);
    return status;
  });
}

// static int QvfpddGetParameter(long handle, int id, Object target)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddGetParameter(JNIEnv* env, jclass, jlong handle,
                                                                              jint id, jobject target) {
  return RunNative(env, [&]() -> jint {
    CTraceScope scope("QvfpddGetParameter");
    ReaderCall call;
    if (!call.admitted()) {
      scope.Error("", kNotLoaded);
      return kNotLoaded;
    }
    const uint32_t size = ParameterSize(id);
    if (size == 0) {
      scope.Error("unknown parameter", kRefused);
      return kRefused;
    }
    // Looked up once per call: the check and the store use the same ID.
    jfieldID data = FieldOf(env, target, "data", "[B");
    if (data == nullptr) {
      scope.Error("no target for the parameter", kRefused);
      return kRefused;
    }
    NativeBuffer buffer(size);
    if (!buffer.ok()) {
      scope.Error("", kNoMemory);
      return kNoMemory;
    }
    int32_t status = Entry<k_get_parameter>()(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id), size,
                                              buffer.data());
    if (status == kOk) {
      jint made = kOk;
      LocalRef<jbyteArray> array(env, NewByteArrayFrom(env, static_cast<jint>(size), buffer.data(), &made));
      if (array)
        env->SetObjectField(target, data, array.get());
      else if (made == kNoMemory)
        status = kNoMemory;
    }
    scope.Error("", status);
    return status;
  });
}

}  // extern "C"
