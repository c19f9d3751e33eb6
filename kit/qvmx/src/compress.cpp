// The compression session: settings, and the output of the last compression or expansion,
// which qvmx_get_processed_data hands out. One per process, under a mutex.
//
// Compressing and expanding do not need a started session: start and finish only bracket a
// session (each refuses to run twice in a row with QVMX_E_STATE), and both drop the kept
// output and put the settings back to their defaults. The WSQ settings are validated and
// kept, but the lossless coder has no rate to tune: they change no output.
#include <string.h>

#include <mutex>

#include "images.h"
#include "qvz_codec.h"

namespace qvmx {

namespace {

struct CompressionState {
  std::mutex mu;
  bool session = false;
  uint32_t bitrate_numerator = 75, bitrate_denominator = 100;  // 0.75 bits per pixel
  uint32_t target_size = 0, size_tolerance = 0;                 // 0: no target size
  bool has_output = false;
  std::vector<uint8_t> output;

  void Defaults() {
    bitrate_numerator = 75;
    bitrate_denominator = 100;
    target_size = 0;
    size_tolerance = 0;
    has_output = false;
    output.clear();
    output.shrink_to_fit();
  }
  // Makes out the kept output (status 0), or forgets any kept output (a failure), so a
  // fetch never hands out the output of an earlier call.
  int32_t Keep(int32_t status, std::vector<uint8_t>* out) {
    std::lock_guard<std::mutex> lock(mu);
    if (status == 0) {
      output.swap(*out);
      has_output = true;
    } else {
      has_output = false;
      output.clear();
    }
    return status;
  }
};

CompressionState& State() {
  static CompressionState* s = new CompressionState();  // never destroyed: calls may come at exit
  return *s;
}

// Every view coded, or every view plain; the record header's compression byte follows.
int32_t Recode(uint32_t format, const uint8_t* record, uint32_t length, bool compress, std::vector<uint8_t>* out) {
  FidRecord r;
  int32_t st = ParseFid(format, record, length, &r);
  if (st) return st;
  std::vector<GrayView> views;
  std::vector<std::vector<uint8_t>> storage;
  st = DecodeViews(r, &views, &storage);
  if (st) return st;
  std::vector<std::vector<uint8_t>> coded(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    FidView& v = r.views[i];
    if (compress) {
      QvzInfo info;
      info.width = views[i].width;
      info.height = views[i].height;
      info.resolution = views[i].resolution <= 0xFFFF ? views[i].resolution : 0;
      info.finger_position = v.finger_position;
      info.impression_type = v.impression_type;
      st = QvzEncode(info, views[i].pixels, &coded[i]);
      if (st) return st;
      v.data = coded[i].data();
      v.data_length = coded[i].size();
    } else {
      v.data = views[i].pixels;
      v.data_length = static_cast<size_t>(views[i].width) * views[i].height;
    }
  }
  r.compression = compress ? static_cast<uint8_t>(QVMX_FID_COMPRESSION_QVZ) : kFidUncompressed;
  return WriteFid(r, out);
}

}  // namespace

int32_t StartCompression() {
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.session) return QVMX_E_STATE;
  s.Defaults();
  s.session = true;
  return 0;
}

int32_t FinishCompression() {
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.session) return QVMX_E_STATE;
  s.Defaults();
  s.session = false;
  return 0;
}

// Bit rate value1 / value2 bits per pixel, above 0 and at most 8.
int32_t SetWsqBitrate(uint32_t value1, uint32_t value2) {
  if (value1 == 0 || value2 == 0 || value1 > 8ull * value2)
    return QVMX_E_INVALID_PARAMETER;
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.bitrate_numerator = value1;
  s.bitrate_denominator = value2;
  return 0;
}

// Target size in bytes (0: none) and its tolerance in percent (0..100).
int32_t SetWsqSize(uint32_t value1, uint32_t value2) {
  if (value2 > 100) return QVMX_E_INVALID_PARAMETER;
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.target_size = value1;
  s.size_tolerance = value2;
  return 0;
}

int32_t CompressRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option) {
  std::vector<uint8_t> out;
  int32_t st;
  if (!IsFidFormat(format)) st = QVMX_E_NOT_SUPPORTED;
  else if (!record || length == 0) st = QVMX_E_INVALID_PARAMETER;
  else if (option != 0 && !IsQvzRequest(option)) st = QVMX_E_NOT_SUPPORTED;
  else st = Recode(format, record, length, true, &out);
  return State().Keep(st, &out);
}

int32_t ExpandRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option) {
  std::vector<uint8_t> out;
  int32_t st;
  if (!IsFidFormat(format)) st = QVMX_E_NOT_SUPPORTED;
  else if (!record || length == 0 || option != 0) st = QVMX_E_INVALID_PARAMETER;
  else st = Recode(format, record, length, false, &out);
  return State().Keep(st, &out);
}

int32_t CompressRawImage(const RawImage& raw) {
  std::vector<uint8_t> out;
  int32_t st = CheckRawImage(raw);
  if (st == 0) {
    QvzInfo info;
    info.width = raw.width;
    info.height = raw.height;
    info.resolution = raw.resolution;
    info.finger_position = raw.finger_position;
    info.impression_type = raw.impression_type;
    st = QvzEncode(info, raw.pixels, &out);
  }
  return State().Keep(st, &out);
}

int32_t ExpandRawImage(const uint8_t* image, uint32_t length, uint32_t option, uint32_t* width, uint32_t* height,
                       uint32_t* resolution, uint32_t* bpp) {
  std::vector<uint8_t> out;
  QvzInfo info;
  int32_t st;
  if (!image || length == 0 || option != 0 || !width || !height || !resolution || !bpp)
    st = QVMX_E_INVALID_PARAMETER;
  else
    st = QvzDecode(image, length, &info, &out);
  if (st == 0) {
    *width = info.width;
    *height = info.height;
    *resolution = info.resolution;
    *bpp = info.bpp;
  }
  return State().Keep(st, &out);
}

int32_t GetProcessedData(uint8_t* buffer, uint32_t* size) {
  if (!size) return QVMX_E_INVALID_PARAMETER;
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.has_output) return QVMX_E_STATE;
  if (s.output.size() > 0xFFFFFFFFull) return QVMX_E_NOT_SUPPORTED;
  const uint32_t n = static_cast<uint32_t>(s.output.size());
  if (!buffer || *size < n) {
    *size = n;
    return QVMX_MORE_DATA;
  }
  if (n) memcpy(buffer, s.output.data(), n);
  *size = n;
  return 0;
}

}  // namespace qvmx
