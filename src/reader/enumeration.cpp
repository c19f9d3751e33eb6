// Native of com.quenvora.kovirel.jni.Qvfpdd that lists readers: QvfpddQueryDevices. The
// caller supplies every object that is filled: a count holder carrying the capacity in and
// the number of readers out, an array of descriptions and two arrays of int holders.
//
// Another Java thread may replace array elements, or the objects a description points to,
// while the library is asked. So each reader's objects are taken once, checked, and filled
// through those same references (and the field IDs found for them), never fetched again.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "reader/loader.h"
#include "reader/modified_utf8.h"
#include "reader/reader_frame.h"
#include "reader/reader_records.h"

using namespace qv;
using namespace qv::reader;

namespace {

const char kDescriptionClass[] = "com/quenvora/kovirel/Reader$Description";
const char kIdClass[] = "com/quenvora/kovirel/Reader$Id";
const char kVersionClass[] = "com/quenvora/kovirel/Reader$Version";
const char kIdSig[] = "Lcom/quenvora/kovirel/Reader$Id;";
const char kVersionSig[] = "Lcom/quenvora/kovirel/Reader$Version;";
const char kVersionInfoSig[] = "Lcom/quenvora/kovirel/Reader$VersionInfo;";
const char kStringSig[] = "Ljava/lang/String;";
const char* const kVersionNumbers[] = {"major", "minor", "maintenance"};

jclass FindClassQuietly(JNIEnv* env, const char* name) {
  jclass c = env->FindClass(name);
  if (c == nullptr) ClearPending(env);
  return c;
}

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
    id_obj = FieldIn(env, description.get(), "id", kIdSig);
    version_obj = FieldIn(env, description.get(), "version", kVersionSig);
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
};

// One reader's Java objects, each taken once (local references of the query's frame), with
// the fields looked up on the classes of the objects at hand.
struct ReaderSlot {
  jobject description = nullptr, id = nullptr, version = nullptr, hardware = nullptr, firmware = nullptr;
  jobject code_1448 = nullptr, code_1444 = nullptr;
  jfieldID bcd_revision = nullptr, code_1448_value = nullptr, code_1444_value = nullptr;
  jfieldID hardware_numbers[3] = {}, firmware_numbers[3] = {};
};

// The field of obj's class, or null when obj is null or lacks it.
jfieldID IntFieldOf(JNIEnv* env, jobject obj, const char* name) { return FieldOf(env, obj, name, "I"); }

bool VersionNumbersOf(JNIEnv* env, jobject info, jfieldID* ids) {
  if (info == nullptr) return false;
  LocalRef<jclass> cls(env, env->GetObjectClass(info));
  return FieldsIn(env, cls.get(), kVersionNumbers, 3, "I", ids);
}

// Takes reader i's objects and checks that each exists and has its fields.
bool TakeSlot(JNIEnv* env, const DescriptionFields& f, jobjectArray descriptions, jobjectArray codes_1448,
              jobjectArray codes_1444, jsize i, ReaderSlot* s) {
  s->description = env->GetObjectArrayElement(descriptions, i);
  if (!s->description || !env->IsInstanceOf(s->description, f.description.get())) return false;
  s->id = env->GetObjectField(s->description, f.id_obj);
  s->version = env->GetObjectField(s->description, f.version_obj);
  if (!s->id || !s->version) return false;
  s->bcd_revision = IntFieldOf(env, s->version, "bcd_revision");
  if (!s->bcd_revision) return false;
  s->hardware = env->GetObjectField(s->version, f.hardware);
  s->firmware = env->GetObjectField(s->version, f.firmware);
  if (!VersionNumbersOf(env, s->hardware, s->hardware_numbers) ||
      !VersionNumbersOf(env, s->firmware, s->firmware_numbers))
    return false;
  s->code_1448 = env->GetObjectArrayElement(codes_1448, i);
  s->code_1444 = env->GetObjectArrayElement(codes_1444, i);
  s->code_1448_value = IntFieldOf(env, s->code_1448, "value");
  s->code_1444_value = IntFieldOf(env, s->code_1444, "value");
  return s->code_1448_value && s->code_1444_value;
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

void SetVersionNumbers(JNIEnv* env, jobject info, const jfieldID* ids, uint32_t major, uint32_t minor,
                       uint32_t maintenance) {
  env->SetIntField(info, ids[0], static_cast<jint>(major));
  env->SetIntField(info, ids[1], static_cast<jint>(minor));
  env->SetIntField(info, ids[2], static_cast<jint>(maintenance));
}

// Fills reader i, through the references and fields taken before the library call.
void FillReader(JNIEnv* env, const DescriptionFields& f, const qvfpdd_device_info& rec, const ReaderTexts& texts,
                const ReaderSlot& s) {
  env->SetObjectField(s.description, f.name, texts.name);
  env->SetObjectField(s.description, f.serial, texts.serial);
  env->SetIntField(s.id, f.product_id, static_cast<jint>(rec.product_id));
  env->SetIntField(s.id, f.vendor_id, static_cast<jint>(rec.vendor_id));
  env->SetObjectField(s.id, f.product_name, texts.product);
  env->SetObjectField(s.id, f.vendor_name, texts.vendor);
  env->SetIntField(s.version, s.bcd_revision, static_cast<jint>(rec.bcd_revision));
  SetVersionNumbers(env, s.hardware, s.hardware_numbers, rec.hw_major, rec.hw_minor, rec.hw_maintenance);
  SetVersionNumbers(env, s.firmware, s.firmware_numbers, rec.fw_major, rec.fw_minor, rec.fw_maintenance);
  // The reader codes cross over: the third argument takes the word at 1448, the fourth 1444.
  env->SetIntField(s.code_1448, s.code_1448_value, static_cast<jint>(rec.code_1448));
  env->SetIntField(s.code_1444, s.code_1444_value, static_cast<jint>(rec.code_1444));
}

// A local frame that holds every reference the query takes and makes, popped on every path.
class QueryFrame {
 public:
  QueryFrame(JNIEnv* env, uint32_t readers) : env_(env) {
    // Seven objects and four texts per reader, and a few besides.
    pushed_ = env->PushLocalFrame(static_cast<jint>(11 * readers + 16)) == JNI_OK;
    if (!pushed_) ClearPending(env);
  }
  ~QueryFrame() {
    if (pushed_) env_->PopLocalFrame(nullptr);
  }
  QueryFrame(const QueryFrame&) = delete;
  QueryFrame& operator=(const QueryFrame&) = delete;
  bool ok() const { return pushed_; }

 private:
  JNIEnv* env_;
  bool pushed_;
};

jsize LengthOf(JNIEnv* env, jobjectArray a) { return a ? env->GetArrayLength(a) : 0; }

jint QueryDevices(JNIEnv* env, jobject count_holder, jobjectArray descriptions, jobjectArray codes_1448,
                  jobjectArray codes_1444) {
  jfieldID count_field = FieldOf(env, count_holder, "value", "I");
  if (count_field == nullptr) return kRefused;
  const uint32_t capacity = static_cast<uint32_t>(env->GetIntField(count_holder, count_field));
  // Never more readers than every one of the three arrays has room for (a capacity past
  // the bound fills none: it is refused below before anything is taken).
  const uint32_t fillable =
      capacity > kMaxQueryCapacity
          ? 0
          : std::min<uint32_t>(capacity, static_cast<uint32_t>(std::min(
                                             {LengthOf(env, descriptions), LengthOf(env, codes_1448),
                                              LengthOf(env, codes_1444)})));
  QueryFrame frame(env, fillable);
  if (!frame.ok()) return kNoMemory;
  DescriptionFields fields(env);
  if (!fields.complete()) return kRefused;
  std::vector<ReaderSlot> slots(fillable);
  for (uint32_t i = 0; i < fillable; ++i)
    if (!TakeSlot(env, fields, descriptions, codes_1448, codes_1444, static_cast<jsize>(i), &slots[i]))
      return kRefused;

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
  // Every text is made before anything is stored, so a JVM out of memory leaves the count
  // holder and every description as they were.
  std::vector<ReaderTexts> texts(n);
  for (uint32_t i = 0; i < n; ++i)
    if (!MakeTexts(env, records[i], &texts[i])) return kNoMemory;
  env->SetIntField(count_holder, count_field, static_cast<jint>(count));
  for (uint32_t i = 0; i < n; ++i) FillReader(env, fields, records[i], texts[i], slots[i]);
  return status;
}

}  // namespace

extern "C" {

// static int QvfpddQueryDevices(Object count, Object[] descriptions, Object[] codes, Object[] otherCodes)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddQueryDevices(JNIEnv* env, jclass, jobject count,
                                                                              jobjectArray descriptions,
                                                                              jobjectArray codes,
                                                                              jobjectArray other_codes) {
  return ReaderFrame(env, "QvfpddQueryDevices",
                     [&] { return QueryDevices(env, count, descriptions, codes, other_codes); });
}

}  // extern "C"
