// FillFmdObject and FillFidObject: a native record becomes a template or image object. The
// fillers never parse a record; the processing library decodes the header and locates and
// decodes each view. The module adds only what it can bound with the length it knows.
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <utility>

#include "bridge/jni_guards.h"
#include "bridge/jni_marshal.h"
#include "kit/qvmx_api.h"

namespace qv {

namespace {

// Fixed headers of the standard record formats. The library's record readers get no length,
// so a record shorter than its format's header is refused as empty before they run. A
// well-formed record is never shorter than this.
constexpr jint kFmdAnsi378 = 0x001B0001;      // 26 bytes (30 in the long-length form)
constexpr jint kFmdIso19794_2 = 0x01010001;   // 24 bytes
constexpr jint kFidAnsi381 = 0x001B0401;      // 36 bytes
constexpr jint kFidIso19794_4 = 0x01010007;   // 32 bytes

uint32_t MinimumRecordLength(jint format) {
  switch (format) {
    case kFmdAnsi378: return 26;
    case kFmdIso19794_2: return 24;
    case kFidAnsi381: return 36;
    case kFidIso19794_4: return 32;
    default: return 1;
  }
}

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// True when a record of a standard format is cut short: shorter than its fixed header, or
// shorter than the record length its header declares (big-endian from offset 8: 378 two
// bytes, or four at offset 10 when those are 0; 19794-2 four; 381 and 19794-4 six). The
// library walks a record's views by that declared length, so a record that claims more
// than the bytes at hand would be read past its end.
bool Truncated(jint format, const uint8_t* record, uint32_t len) {
  if (len < MinimumRecordLength(format)) return true;
  uint64_t declared;
  switch (format) {
    case kFmdAnsi378:
      declared = BigEndian(record + 8, 2);
      if (declared == 0) {
        if (len < 30) return true;
        declared = BigEndian(record + 10, 4);
      }
      break;
    case kFmdIso19794_2: declared = BigEndian(record + 8, 4); break;
    case kFidAnsi381:
    case kFidIso19794_4: declared = BigEndian(record + 8, 6); break;
    default: return false;
  }
  return declared > len;
}

using IntStore = std::pair<const char*, uint32_t>;

// Stores the ints in the given order (GetFieldID "I", SetIntField each). False when the
// object's class lacks one (cleared); the caller checked the target before, so this is
// only a second line.
bool StoreInts(JNIEnv* env, jobject obj, std::initializer_list<IntStore> stores) {
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  if (!cls) {
    ClearPending(env);
    return false;
  }
  for (const IntStore& s : stores) {
    jfieldID fid = env->GetFieldID(cls.get(), s.first, "I");
    if (!fid) {
      ClearPending(env);
      return false;
    }
    env->SetIntField(obj, fid, static_cast<jint>(s.second));
  }
  return true;
}

// The view array of target (a local reference), or null.
jobjectArray ViewArray(JNIEnv* env, jobject target, const char* sig) {
  jfieldID fid = FindField(env, target, "m_views", sig);
  if (!fid) return nullptr;
  return static_cast<jobjectArray>(env->GetObjectField(target, fid));
}

// p lies within [begin, end].
bool Within(const uint8_t* p, const uint8_t* begin, const uint8_t* end) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v >= reinterpret_cast<uintptr_t>(begin) && v <= reinterpret_cast<uintptr_t>(end);
}

}  // namespace

jint FillFmdObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target) {
  const uint32_t len = static_cast<uint32_t>(length);
  if (len == 0 || !record || length < 0) return kBadTemplateRecord;
  if (IsStandardFmdFormat(format) && Truncated(format, record, len)) return kBadTemplateRecord;
  if (CheckFmdTarget(env, target, format) != kOk) return kRefused;

  qvmx_fmd_record_params rp;
  memset(&rp, 0, sizeof rp);
  qvmx_get_fmd_record_params(static_cast<uint32_t>(format), record, &rp);

  jint st = SetByteArrayField(length, record, env, target, "m_data");
  if (st != kOk) return st;
  if (!IsStandardFmdFormat(format)) return kOk;

  if (!StoreInts(env, target, {{"cbeff_id", rp.cbeff_id},
                               {"capture_equipment_comp", rp.capture_equipment_comp},
                               {"capture_equipment_id", rp.capture_equipment_id},
                               {"width", rp.width},
                               {"height", rp.height},
                               {"resolution", rp.resolution}}))
    return kRefused;

  LocalRef<jobjectArray> views(env, ViewArray(env, target, kFmdViewsSig));
  if (!views) return kRefused;
  const uint32_t slots = static_cast<uint32_t>(env->GetArrayLength(views.get()));
  const uint8_t* const end = record + len;
  for (uint32_t i = 0; i < slots && i < rp.view_count; ++i) {
    const uint32_t offset = qvmx_get_fmd_view_offset(static_cast<uint32_t>(format), record, i);
    // An offset at or past the end would have the library read outside the record.
    if (offset == 0 || offset >= len) return kBadTemplateRecord;
    const uint8_t* const view = record + offset;
    qvmx_fmd_view_params vp;
    memset(&vp, 0, sizeof vp);
    qvmx_get_fmd_view_params(view, &vp);
    // The view runs from its first byte to the end of its extended data block; a block that
    // is not inside the record leaves no length to report.
    if (!Within(vp.ext_block, view, end) || vp.ext_block_length > static_cast<uintptr_t>(end - vp.ext_block))
      return kBadTemplateRecord;
    const uint32_t view_length = static_cast<uint32_t>(vp.ext_block - view) + vp.ext_block_length;

    LocalRef<jobject> obj(env, env->GetObjectArrayElement(views.get(), static_cast<jsize>(i)));
    if (!obj) return kRefused;
    if (!StoreInts(env, obj.get(), {{"m_offset", offset},
                                    {"m_length", view_length},
                                    {"finger_position", vp.finger_position},
                                    {"view_number", vp.view_number},
                                    {"impression_type", vp.impression_type},
                                    {"quality", vp.quality},
                                    {"minutia_cnt", vp.minutia_cnt},
                                    {"ext_block_length", vp.ext_block_length}}))
      return kRefused;
  }
  return kOk;
}

namespace {

const char* const kFidHeader[] = {"cbeff_id",        "capture_device_id", "acquisition_level", "scale_units",
                                  "scan_resolution", "image_resolution",  "bpp",               "compression"};
const char* const kFidView[] = {"m_offset",    "m_length", "m_image_offset",  "finger_position", "view_cnt",
                                "view_number", "quality",  "impression_type", "height",          "width"};
static_assert(sizeof kFidHeader / sizeof kFidHeader[0] == FidFields::kHeaderCount, "header fields");
static_assert(sizeof kFidView / sizeof kFidView[0] == FidFields::kViewCount, "view fields");

bool LookUpAll(JNIEnv* env, jclass cls, const char* const* names, size_t n, const char* sig, jfieldID* out) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = env->GetFieldID(cls, names[i], sig);
    if (!out[i]) {
      ClearPending(env);
      return false;
    }
  }
  return true;
}

}  // namespace

FidFields::FidFields(JNIEnv* env, jobject target) : env_(env) {
  if (!target) return;
  {
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    if (!cls) {
      ClearPending(env);
      return;
    }
    data_ = env->GetFieldID(cls.get(), "m_data", "[B");
    if (!data_) {
      ClearPending(env);
      return;
    }
    if (!LookUpAll(env, cls.get(), kFidHeader, kHeaderCount, "I", header_)) return;
    views_field_ = env->GetFieldID(cls.get(), "m_views", kFidViewsSig);
    if (!views_field_) {
      ClearPending(env);
      return;
    }
  }
  views_ = static_cast<jobjectArray>(env->GetObjectField(target, views_field_));
  ok_ = views_ != nullptr && CheckViews();
}

FidFields::~FidFields() {
  if (views_) env_->DeleteLocalRef(views_);
  if (view_class_) env_->DeleteLocalRef(view_class_);
}

bool FidFields::CheckViews() {
  const jsize n = env_->GetArrayLength(views_);
  for (jsize i = 0; i < n; ++i) {
    LocalRef<jobject> view(env_, env_->GetObjectArrayElement(views_, i));
    if (!view) return false;
    if (!view_class_) {
      view_class_ = env_->GetObjectClass(view.get());
      if (!view_class_ || !LookUpAll(env_, view_class_, kFidView, kViewCount, "I", view_)) return false;
    } else if (!env_->IsInstanceOf(view.get(), view_class_)) {
      jfieldID own[kViewCount];
      LocalRef<jclass> cls(env_, env_->GetObjectClass(view.get()));
      if (!cls || !LookUpAll(env_, cls.get(), kFidView, kViewCount, "I", own)) return false;
    }
  }
  return true;
}

jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target) {
  const uint32_t len = static_cast<uint32_t>(length);
  if (len == 0 || !record || length < 0) return kBadImageRecord;
  if (Truncated(format, record, len)) return kBadImageRecord;
  FidFields fields(env, target);
  return FillFidObject(format, length, record, env, target, &fields);
}

jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target, FidFields* f) {
  const uint32_t len = static_cast<uint32_t>(length);
  if (len == 0 || !record || length < 0) return kBadImageRecord;
  if (Truncated(format, record, len)) return kBadImageRecord;
  if (!f->ok()) return kRefused;
  // Checked again before anything is written: the view array the target holds now, and
  // each of its views.
  {
    LocalRef<jobjectArray> now(env, static_cast<jobjectArray>(env->GetObjectField(target, f->views_field_)));
    if (!now) return kRefused;
    if (!env->IsSameObject(now.get(), f->views_)) {
      env->DeleteLocalRef(f->views_);
      f->views_ = now.release();
    }
  }
  if (!f->CheckViews()) return kRefused;

  qvmx_fid_record_params rp;
  memset(&rp, 0, sizeof rp);
  qvmx_get_fid_record_params(static_cast<uint32_t>(format), record, &rp);

  jint st = kOk;
  {
    LocalRef<jbyteArray> data(env, NewByteArrayFrom(env, length, record, &st));
    if (!data) return st;
    env->SetObjectField(target, f->data_, data.get());
  }

  const uint32_t header[FidFields::kHeaderCount] = {rp.cbeff_id,    rp.capture_device_id, rp.acquisition_level,
                                                    rp.scale_units, rp.scan_resolution,   rp.image_resolution,
                                                    rp.bpp,         rp.compression};
  for (size_t k = 0; k < FidFields::kHeaderCount; ++k)
    env->SetIntField(target, f->header_[k], static_cast<jint>(header[k]));

  const uint32_t slots = static_cast<uint32_t>(env->GetArrayLength(f->views_));
  const uint8_t* const end = record + len;
  for (uint32_t i = 0; i < slots && i < rp.view_count; ++i) {
    const uint32_t offset = qvmx_get_fid_view_offset(static_cast<uint32_t>(format), record, i);
    if (offset == 0 || offset >= len) return kBadImageRecord;
    qvmx_fid_view_params vp;
    memset(&vp, 0, sizeof vp);
    qvmx_get_fid_view_params(record + offset, &vp);
    // Image data the library places outside the record has no offset in m_data, and a view
    // running past the record's end has bytes m_data does not hold: such a view counts as
    // not located.
    if (!Within(vp.image, record, end) || vp.length > len - offset) return kBadImageRecord;
    const uint32_t image_offset = static_cast<uint32_t>(vp.image - record);

    LocalRef<jobject> obj(env, env->GetObjectArrayElement(f->views_, static_cast<jsize>(i)));
    if (!obj) return kRefused;
    const uint32_t values[FidFields::kViewCount] = {offset,      vp.length,      image_offset, vp.finger_position,
                                                    vp.view_cnt, vp.view_number, vp.quality,   vp.impression_type,
                                                    vp.height,   vp.width};
    if (env->IsInstanceOf(obj.get(), f->view_class_)) {
      for (size_t k = 0; k < FidFields::kViewCount; ++k)
        env->SetIntField(obj.get(), f->view_[k], static_cast<jint>(values[k]));
    } else if (!StoreInts(env, obj.get(), {{kFidView[0], values[0]}, {kFidView[1], values[1]},
                                           {kFidView[2], values[2]}, {kFidView[3], values[3]},
                                           {kFidView[4], values[4]}, {kFidView[5], values[5]},
                                           {kFidView[6], values[6]}, {kFidView[7], values[7]},
                                           {kFidView[8], values[8]}, {kFidView[9], values[9]}})) {
      return kRefused;
    }
  }
  return kOk;
}

}  // namespace qv
