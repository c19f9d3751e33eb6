// FillFidObject: a native image record becomes an image object. The filler never parses the
// record; the processing library decodes it. The module adds only what it can bound with
// the length it knows.
#include "records/fid_object.h"

#include <string.h>

#include "kit/qvmx_api.h"
#include "records/record_formats.h"

namespace qv {

namespace {

const char* const kHeader[] = {"cbeff_id",        "capture_device_id", "acquisition_level", "scale_units",
                               "scan_resolution", "image_resolution",  "bpp",               "compression"};
const char* const kView[] = {"m_offset",    "m_length", "m_image_offset",  "finger_position", "view_cnt",
                             "view_number", "quality",  "impression_type", "height",          "width"};
constexpr size_t kHeaderCount = sizeof kHeader / sizeof kHeader[0];
constexpr size_t kViewCount = sizeof kView / sizeof kView[0];
static_assert(kHeaderCount <= RecordFields::kMaxHeader && kViewCount <= RecordFields::kMaxView, "field lists");

const RecordLayout kFidLayout = {kFidViewsSig, kHeader, kHeaderCount, kView, kViewCount};

}  // namespace

FidFields::FidFields(JNIEnv* env, jobject target) : RecordFields(env, target, kFidLayout, true) {}

jint CheckFidTarget(JNIEnv* env, jobject target) { return FidFields(env, target).status(); }

jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target) {
  if (length <= 0 || !record) return kBadImageRecord;
  FidFields fields(env, target);
  return FillFidObject(format, length, record, env, target, &fields);
}

jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target,
                   const FidFields* f) {
  if (length <= 0 || !record) return kBadImageRecord;
  const uint32_t len = static_cast<uint32_t>(length);
  if (ImageRecordCutShort(format, record, len)) return kBadImageRecord;
  if (!f->ok()) return f->status();
  if (!f->StillHoldsViews(target)) return kRefused;

  qvmx_fid_record_params rp;
  memset(&rp, 0, sizeof rp);
  qvmx_get_fid_record_params(static_cast<uint32_t>(format), record, &rp);

  // m_data first: a JVM out of memory for it writes nothing.
  const jint stored = f->StoreData(target, length, record);
  if (stored != kOk) return stored;
  const uint32_t header[kHeaderCount] = {rp.cbeff_id,        rp.capture_device_id, rp.acquisition_level,
                                         rp.scale_units,     rp.scan_resolution,   rp.image_resolution,
                                         rp.bpp,             rp.compression};
  f->StoreHeader(target, header);

  const uint32_t slots = static_cast<uint32_t>(f->view_slots());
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
    const uint32_t values[kViewCount] = {offset,      vp.length,      image_offset, vp.finger_position,
                                         vp.view_cnt, vp.view_number, vp.quality,   vp.impression_type,
                                         vp.height,   vp.width};
    if (!f->StoreView(static_cast<jsize>(i), values)) return kRefused;
  }
  return kOk;
}

}  // namespace qv
