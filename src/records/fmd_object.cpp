// FillFmdObject: a native template record becomes a template object. The filler never
// parses the record; the processing library decodes it. The module adds only what it can
// bound with the length it knows.
#include "records/fmd_object.h"

#include <string.h>

#include "kit/qvmx_api.h"

namespace qv {

namespace {

const char* const kHeader[] = {"cbeff_id", "capture_equipment_comp", "capture_equipment_id",
                               "width",    "height",                 "resolution"};
const char* const kView[] = {"m_offset",        "m_length", "finger_position", "view_number",
                             "impression_type", "quality",  "minutia_cnt",     "ext_block_length"};
constexpr size_t kHeaderCount = sizeof kHeader / sizeof kHeader[0];
constexpr size_t kViewCount = sizeof kView / sizeof kView[0];
static_assert(kHeaderCount <= RecordFields::kMaxHeader && kViewCount <= RecordFields::kMaxView, "field lists");

const RecordLayout kFmdLayout = {kFmdViewsSig, kHeader, kHeaderCount, kView, kViewCount};

}  // namespace

FmdFields::FmdFields(JNIEnv* env, jobject target, jint format)
    : RecordFields(env, target, kFmdLayout, IsStandardFmdFormat(format)) {}

jint CheckFmdTarget(JNIEnv* env, jobject target, jint format) {
  return FmdFields(env, target, format).status();
}

jint FillFmdObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target) {
  if (length <= 0 || !record) return kBadTemplateRecord;
  FmdFields fields(env, target, format);
  return FillFmdObject(format, length, record, env, target, &fields);
}

jint FillFmdObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target,
                   const FmdFields* f) {
  if (length <= 0 || !record) return kBadTemplateRecord;
  const uint32_t len = static_cast<uint32_t>(length);
  if (TemplateRecordCutShort(format, record, len)) return kBadTemplateRecord;
  const bool whole = IsStandardFmdFormat(format);
  // Fields made for a format that fills less than this one cannot take this record.
  if (!f->ok()) return f->status();
  if ((whole && !f->whole()) || !f->StillHoldsViews(target)) return kRefused;

  qvmx_fmd_record_params rp;
  memset(&rp, 0, sizeof rp);
  qvmx_get_fmd_record_params(static_cast<uint32_t>(format), record, &rp);

  // m_data first: a JVM out of memory for it writes nothing.
  const jint stored = f->StoreData(target, length, record);
  if (stored != kOk) return stored;
  if (!whole) return kOk;
  const uint32_t header[kHeaderCount] = {rp.cbeff_id, rp.capture_equipment_comp, rp.capture_equipment_id,
                                         rp.width,    rp.height,                 rp.resolution};
  f->StoreHeader(target, header);

  const uint32_t slots = static_cast<uint32_t>(f->view_slots());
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
    const uint32_t values[kViewCount] = {offset,     view_length,        vp.finger_position, vp.view_number,
                                         vp.impression_type, vp.quality, vp.minutia_cnt,     vp.ext_block_length};
    if (!f->StoreView(static_cast<jsize>(i), values)) return kRefused;
  }
  return kOk;
}

}  // namespace qv
