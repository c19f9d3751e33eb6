// FillFmdObject: a native template record becomes a template object. The filler never
// parses the record; the processing library decodes it. The module adds only what it can
// bound with the length it knows.
#include "records/fmd_object.h"

#include <string.h>

#include "kit/qvmx_api.h"

namespace qv {

namespace {

// The Java class's field names, as it has them.
const char* const kHeader[] = {"cbeff_id", "capture_equipment_comp", "capture_equipment_id",
                               "width",    "height",                 "resolution"};
const char* const kView[] = {"m_offset",        "m_length", "finger_position", "view_number",
                             "impression_type", "quality",  "minutia_cnt",     "ext_block_length"};
constexpr size_t kHeaderCount = sizeof kHeader / sizeof kHeader[0];
constexpr size_t kViewCount = sizeof kView / sizeof kView[0];
static_assert(kHeaderCount <= RecordFields::kMaxHeader && kViewCount <= RecordFields::kMaxView, "field lists");

const RecordLayout kFmdLayout = {kFmdViewsSig, kHeader, kHeaderCount, kView, kViewCount};

class FmdReader : public RecordReader {
 public:
  FmdReader(jint format, jint length, const uint8_t* record)
      : RecordReader(format, length, record, kBadTemplateRecord, IsStandardFmdFormat(format)) {}

  bool CutShort() const override { return TemplateRecordCutShort(format(), record(), length()); }

  uint32_t ReadHeader(uint32_t* values) const override {
    qvmx_fmd_record_params rp;
    memset(&rp, 0, sizeof rp);
    qvmx_get_fmd_record_params(static_cast<uint32_t>(format()), record(), &rp);
    const uint32_t header[kHeaderCount] = {rp.cbeff_id, rp.capture_equipment_comp, rp.capture_equipment_id,
                                           rp.width,    rp.height,                 rp.resolution};
    memcpy(values, header, sizeof header);
    return rp.view_count;
  }

  uint32_t ViewOffset(uint32_t i) const override {
    return qvmx_get_fmd_view_offset(static_cast<uint32_t>(format()), record(), i);
  }

  bool ReadView(uint32_t offset, uint32_t* values) const override {
    const uint8_t* const view = record() + offset;
    const uint8_t* const end = record() + length();
    // The library reads the view's header and the length of its extended data after its
    // minutiae: both inside the bytes held (a view may run past a length field that counts
    // short, never past the record's bytes).
    if (length() - offset < 4 || length() - offset < 4 + 6 * static_cast<uint32_t>(view[3]) + 2) return false;
    qvmx_fmd_view_params vp;
    memset(&vp, 0, sizeof vp);
    qvmx_get_fmd_view_params(view, &vp);
    // The view runs from its first byte to the end of its extended data block; a block that
    // is not inside the record leaves no length to report.
    if (!Within(vp.ext_block, view, end) || vp.ext_block_length > static_cast<uintptr_t>(end - vp.ext_block))
      return false;
    const uint32_t view_length = static_cast<uint32_t>(vp.ext_block - view) + vp.ext_block_length;
    const uint32_t fields[kViewCount] = {offset,     view_length,        vp.finger_position, vp.view_number,
                                         vp.impression_type, vp.quality, vp.minutia_cnt,     vp.ext_block_length};
    memcpy(values, fields, sizeof fields);
    return true;
  }
};

}  // namespace

FmdFields::FmdFields(JNIEnv* env, jobject target, jint format)
    : RecordFields(env, target, kFmdLayout, IsStandardFmdFormat(format)) {}

jint FillFmdObject(const FmdFields& fields, jobject target, jint format, jint length, const uint8_t* record) {
  return fields.Fill(target, FmdReader(format, length, record));
}

}  // namespace qv
