// FillFidObject: a native image record becomes an image object. The filler never parses the
// record; the processing library decodes it. The module adds only what it can bound with
// the length it knows.
#include "records/fid_object.h"

#include <string.h>

#include "kit/qvmx_api.h"
#include "records/record_formats.h"

namespace qv {

namespace {

// The Java class's field names, as it has them.
const char* const kHeader[] = {"cbeff_id",        "capture_device_id", "acquisition_level", "scale_units",
                               "scan_resolution", "image_resolution",  "bpp",               "compression"};
const char* const kView[] = {"m_offset",    "m_length", "m_image_offset",  "finger_position", "view_cnt",
                             "view_number", "quality",  "impression_type", "height",          "width"};
constexpr size_t kHeaderCount = sizeof kHeader / sizeof kHeader[0];
constexpr size_t kViewCount = sizeof kView / sizeof kView[0];
static_assert(kHeaderCount <= RecordFields::kMaxHeader && kViewCount <= RecordFields::kMaxView, "field lists");

const RecordLayout kFidLayout = {kFidViewsSig, kHeader, kHeaderCount, kView, kViewCount};

class FidReader : public RecordReader {
 public:
  FidReader(jint format, jint length, const uint8_t* record)
      : RecordReader(format, length, record, kBadImageRecord, true) {}

  bool CutShort() const override { return ImageRecordCutShort(format(), record(), length()); }

  uint32_t ReadHeader(uint32_t* values) const override {
    qvmx_fid_record_params rp;
    memset(&rp, 0, sizeof rp);
    qvmx_get_fid_record_params(static_cast<uint32_t>(format()), record(), &rp);
    compression_ = rp.compression;
    bpp_ = rp.bpp;
    const uint32_t header[kHeaderCount] = {rp.cbeff_id,        rp.capture_device_id, rp.acquisition_level,
                                           rp.scale_units,     rp.scan_resolution,   rp.image_resolution,
                                           rp.bpp,             rp.compression};
    memcpy(values, header, sizeof header);
    return rp.view_count;
  }

  uint32_t ViewOffset(uint32_t i) const override {
    return qvmx_get_fid_view_offset(static_cast<uint32_t>(format()), record(), i);
  }

  bool ReadView(uint32_t offset, uint32_t* values) const override {
    qvmx_fid_view_params vp;
    memset(&vp, 0, sizeof vp);
    qvmx_get_fid_view_params(record() + offset, &vp);
    // Image data the library places outside the record has no offset in m_data, and a view
    // running past the record's end has bytes m_data does not hold: such a view counts as
    // not located.
    if (!Within(vp.image, record(), record() + length()) || vp.length > length() - offset) return false;
    const uint32_t image_offset = static_cast<uint32_t>(vp.image - record());
    // Pixels stored as they are (plain or bit packed) take at least width x height x bits
    // per pixel: a view declaring more than it holds (65535 x 65535 with none present) has
    // its pixels outside the record and is not located either.
    if (compression_ == kUncompressed || compression_ == kBitPacked) {
      const uint64_t bits = static_cast<uint64_t>(vp.width) * vp.height * (bpp_ == 0 ? 1 : bpp_);
      const uint64_t view_end = static_cast<uint64_t>(offset) + vp.length;
      if (image_offset > view_end || (bits + 7) / 8 > view_end - image_offset) return false;
    }
    const uint32_t view[kViewCount] = {offset,      vp.length,      image_offset, vp.finger_position,
                                       vp.view_cnt, vp.view_number, vp.quality,   vp.impression_type,
                                       vp.height,   vp.width};
    memcpy(values, view, sizeof view);
    return true;
  }

 private:
  // The compression codes of an image record's header that store pixels as they are.
  static constexpr uint32_t kUncompressed = 0, kBitPacked = 1;
  // From the header, read before any view.
  mutable uint32_t compression_ = 0;
  mutable uint32_t bpp_ = 8;
};

}  // namespace

FidFields::FidFields(JNIEnv* env, jobject target) : RecordFields(env, target, kFidLayout, true) {}

jint FillFidObject(const FidFields& fields, jobject target, jint format, jint length, const uint8_t* record) {
  return fields.Fill(target, FidReader(format, length, record));
}

}  // namespace qv
