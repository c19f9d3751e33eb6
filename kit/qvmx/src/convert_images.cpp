// Raw images and QvFid images into image records, and image records back into grey views.
#include <math.h>
#include <string.h>

#include "images.h"
#include "qvz_codec.h"

namespace qvmx {

// Gate for raw input, used by BuildImageRecord and CompressRawImage before they touch pixels. The
// length must match exactly, so rows cannot carry padding: a 300 x 400 image has to bring 120000
// bytes.
int32_t CheckRawImage(const RawImage& raw) {
  if (!raw.pixels) return QVMX_E_INVALID_PARAMETER;
  if (raw.width < 1 || raw.width > kImageMaxSide || raw.height < 1 || raw.height > kImageMaxSide)
    return QVMX_E_INVALID_PARAMETER;
  if (raw.length != raw.width * raw.height) return QVMX_E_INVALID_PARAMETER;  // both <= 4096: no overflow
  if (raw.resolution < kImageMinResolution || raw.resolution > kImageMaxResolution) return QVMX_E_INVALID_PARAMETER;
  // BuildImageRecord later narrows both codes to one byte.
  if (raw.finger_position > kMaxPositionCode || raw.impression_type > kMaxPositionCode)
    return QVMX_E_INVALID_PARAMETER;
  return 0;
}

// Request 0 is accepted too: BuildImageRecord then stores plain pixels, while CompressRecord turns
// kFidUncompressed into QVZ. On false, *code is left unwritten.
bool CompressionCode(uint32_t request, uint8_t* code) {
  if (request != 0 && request != kFidWsq && request != QVMX_FID_COMPRESSION_QVZ) return false;
  *code = static_cast<uint8_t>(request);
  return true;
}

namespace {

// Image acquisition level by resolution: 41 for 1000 ppi, 31 for 500 ppi, 20 and 10 below.
uint16_t AcquisitionLevel(uint32_t ppi) {
  // Each level is a floor, tested from the top down: 999 ppi still gives 31 and 499 gives 20.
  if (ppi >= 1000) return 41;
  if (ppi >= 500) return 31;
  if (ppi >= 250) return 20;
  return 10;
}

}  // namespace

// Builds a one-view record: arguments are checked first, quality is measured on the original
// pixels, then the pixels are coded if asked and WriteFid serialises the result.
int32_t BuildImageRecord(uint32_t fid_format, const RawImage& raw, uint32_t compression, uint32_t device_id,
                         std::vector<uint8_t>* out) {
  if (!IsFidFormat(fid_format)) return QVMX_E_NOT_SUPPORTED;
  uint8_t code = 0;
  if (!CompressionCode(compression, &code)) return QVMX_E_NOT_SUPPORTED;
  if (device_id > 0xFFFF) return QVMX_E_INVALID_PARAMETER;
  int32_t st = CheckRawImage(raw);
  if (st) return st;

  GrayView gv;
  gv.pixels = raw.pixels;
  gv.width = raw.width;
  gv.height = raw.height;
  gv.resolution = raw.resolution;
  const QualityReport q = MeasureQuality(gv);

  // Declared out here because v.data points into it until WriteFid has run.
  std::vector<uint8_t> coded;
  FidView v;
  v.finger_position = static_cast<uint8_t>(raw.finger_position);
  v.view_count = 1;
  v.view_number = 1;
  // Scales the measured value to a percentage, so 0.734 is stored as 73.
  v.quality = static_cast<uint8_t>(lround(100.0 * q.value));
  v.impression_type = static_cast<uint8_t>(raw.impression_type);
  v.width = static_cast<uint16_t>(raw.width);
  v.height = static_cast<uint16_t>(raw.height);
  if (code == QVMX_FID_COMPRESSION_QVZ) {
    QvzInfo info;
    info.width = raw.width;
    info.height = raw.height;
    info.resolution = raw.resolution;
    info.finger_position = raw.finger_position;
    info.impression_type = raw.impression_type;
    st = QvzEncode(info, raw.pixels, &coded);
  } else if (code == kFidWsq) {
    // The rate is the compression session's current one, so SetWsqBitrate and SetWsqSize also
    // affect records built here.
    st = WsqEncode(raw.pixels, raw.width, raw.height, raw.resolution, CurrentWsqRate(), &coded);
  }
  // With code 0 no coder ran and st still holds the 0 from CheckRawImage.
  if (st) return st;
  if (code) {
    v.data = coded.data();
    v.data_length = coded.size();
  } else {
    v.data = raw.pixels;
    v.data_length = raw.length;
  }

  FidRecord r;
  r.format = fid_format;
  r.cbeff_id = fid_format == QVMX_FID_ANSI_381 ? kCbeffProductId : 0;
  r.capture_device_id = static_cast<uint16_t>(device_id);
  r.acquisition_level = AcquisitionLevel(raw.resolution);
  // Unit 1 makes RecordPpi return the stored resolution unchanged.
  r.scale_units = 1;
  r.scan_resolution_h = r.scan_resolution_v = static_cast<uint16_t>(raw.resolution);
  r.image_resolution_h = r.image_resolution_v = static_cast<uint16_t>(raw.resolution);
  r.bpp = 8;
  r.compression = code;
  r.views.push_back(v);
  return WriteFid(r, out);
}

// Unit 2 counts pixels per centimetre: 197 becomes 197 * 2.54 = 500.38, so 500 ppi. Only the
// horizontal resolution is read.
uint32_t RecordPpi(const FidRecord& record) {
  const uint32_t res = record.image_resolution_h;
  if (record.scale_units == 2) return static_cast<uint32_t>(lround(res * 2.54));
  return res;
}

int32_t DecodeViews(const FidRecord& record, std::vector<GrayView>* views,
                    std::vector<std::vector<uint8_t>>* storage) {
  if (record.bpp != 8) return QVMX_E_NOT_SUPPORTED;
  const uint8_t c = record.compression;
  if (c != kFidUncompressed && c != QVMX_FID_COMPRESSION_QVZ && c != kFidWsq) return QVMX_E_NOT_SUPPORTED;
  if (c != kFidUncompressed && !storage) return QVMX_E_NOT_SUPPORTED;
  // Bounded before anything is decoded: a few kilobytes of coded data can describe gigabytes.
  uint64_t pixels = 0;
  for (const FidView& v : record.views) {
    const uint64_t view_pixels = static_cast<uint64_t>(v.width) * v.height;
    if (view_pixels > kMaxDecodedViewPixels) return QVMX_E_TOO_LARGE;
    pixels += view_pixels;
  }
  if (pixels > kMaxDecodedRecordPixels) return QVMX_E_TOO_LARGE;
  std::vector<GrayView> out;
  out.reserve(record.views.size());
  if (storage) {
    storage->clear();
    storage->reserve(record.views.size());  // no reallocation: views point into the elements
  }
  for (const FidView& v : record.views) {
    GrayView g;
    g.width = v.width;
    g.height = v.height;
    g.resolution = RecordPpi(record);
    g.finger_position = v.finger_position;
    g.impression_type = v.impression_type;
    g.view_number = v.view_number;
    g.quality = v.quality <= 100 ? v.quality : 0;
    if (record.compression == kFidUncompressed) {
      g.pixels = v.data;
    } else {
      storage->emplace_back();
      uint32_t w = 0, h = 0;
      int32_t st;
      if (c == kFidWsq) {
        WsqInfo info;
        st = WsqDecode(v.data, v.data_length, &info, &storage->back());
        w = info.width, h = info.height;
      } else {
        QvzInfo info;
        st = QvzDecode(v.data, v.data_length, &info, &storage->back());
        w = info.width, h = info.height;
      }
      if (st) return st;
      if (w != v.width || h != v.height) return QVMX_E_BAD_RECORD;
      g.pixels = storage->back().data();
    }
    out.push_back(g);
  }
  views->swap(out);
  return 0;
}

}  // namespace qvmx
