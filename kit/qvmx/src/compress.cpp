// The compression session: settings, and the output of the last compression or expansion,
// which qvmx_get_processed_data hands out. One per process, under a mutex.
//
// Compressing and expanding do not need a started session: start and finish only bracket a
// session (each refuses to run twice in a row with QVMX_E_STATE), and both drop the kept
// output and put the settings back to their defaults. Compression is WSQ (wsq_codec.h) at the
// session's bit rate or target size, or, asked for by its code, the lossless QVZ coder, which
// has no rate to meet.
#include <string.h>

#include <algorithm>
#include <mutex>

#include "images.h"
#include "qvz_codec.h"
#include "wsq_codec.h"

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

// Every view coded with `coder` (kFidUncompressed: every view plain); the record header's
// compression byte follows. A target size is shared out among the views by their pixels.
int32_t Recode(uint32_t format, const uint8_t* record, uint32_t length, uint8_t coder, std::vector<uint8_t>* out) {
  FidRecord r;
  int32_t st = ParseFid(format, record, length, &r);
  if (st) return st;
  std::vector<GrayView> views;
  std::vector<std::vector<uint8_t>> storage;
  st = DecodeViews(r, &views, &storage);
  if (st) return st;
  const WsqRate rate = CurrentWsqRate();
  uint64_t pixels = 0;
  for (const GrayView& g : views) pixels += static_cast<uint64_t>(g.width) * g.height;
  std::vector<std::vector<uint8_t>> coded(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    FidView& v = r.views[i];
    const GrayView& g = views[i];
    if (coder == QVMX_FID_COMPRESSION_QVZ) {
      QvzInfo info;
      info.width = g.width;
      info.height = g.height;
      info.resolution = g.resolution <= 0xFFFF ? g.resolution : 0;
      info.finger_position = v.finger_position;
      info.impression_type = v.impression_type;
      st = QvzEncode(info, g.pixels, &coded[i]);
    } else if (coder == kFidWsq) {
      WsqRate view_rate = rate;
      if (rate.target_bytes)
        view_rate.target_bytes = static_cast<uint32_t>(
            std::max<uint64_t>(1, static_cast<uint64_t>(rate.target_bytes) * g.width * g.height / pixels));
      st = WsqEncode(g.pixels, g.width, g.height, g.resolution <= 0xFFFF ? g.resolution : kWsqDefaultPpi, view_rate,
                     &coded[i]);
    } else {
      coded[i].assign(g.pixels, g.pixels + static_cast<size_t>(g.width) * g.height);
    }
    if (st) return st;
    v.data = coded[i].data();
    v.data_length = coded[i].size();
  }
  r.compression = coder;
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

WsqRate CurrentWsqRate() {
  CompressionState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  WsqRate rate;
  rate.bits_per_pixel = static_cast<double>(s.bitrate_numerator) / s.bitrate_denominator;
  rate.target_bytes = s.target_size;
  rate.tolerance_percent = s.size_tolerance;
  return rate;
}

int32_t CompressRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option) {
  std::vector<uint8_t> out;
  int32_t st;
  uint8_t coder = 0;
  if (!IsFidFormat(format)) st = QVMX_E_NOT_SUPPORTED;
  else if (!record || length == 0) st = QVMX_E_INVALID_PARAMETER;
  else if (!CompressionCode(option, &coder)) st = QVMX_E_NOT_SUPPORTED;
  else st = Recode(format, record, length, coder == kFidUncompressed ? QVMX_FID_COMPRESSION_QVZ : coder, &out);
  return State().Keep(st, &out);
}

int32_t ExpandRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option) {
  std::vector<uint8_t> out;
  int32_t st;
  if (!IsFidFormat(format)) st = QVMX_E_NOT_SUPPORTED;
  else if (!record || length == 0 || option != 0) st = QVMX_E_INVALID_PARAMETER;
  else st = Recode(format, record, length, kFidUncompressed, &out);
  return State().Keep(st, &out);
}

int32_t CompressRawImage(const RawImage& raw) {
  std::vector<uint8_t> out;
  int32_t st = CheckRawImage(raw);
  if (st == 0) st = WsqEncode(raw.pixels, raw.width, raw.height, raw.resolution, CurrentWsqRate(), &out);
  return State().Keep(st, &out);
}

int32_t ExpandRawImage(const uint8_t* image, uint32_t length, uint32_t option, uint32_t* width, uint32_t* height,
                       uint32_t* resolution, uint32_t* bpp) {
  std::vector<uint8_t> out;
  int32_t st;
  uint32_t w = 0, h = 0, res = 0, depth = 8;
  if (!image || length == 0 || option != 0 || !width || !height || !resolution || !bpp) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (IsWsq(image, length)) {
    WsqInfo info;
    st = WsqDecode(image, length, &info, &out);
    w = info.width, h = info.height, res = info.ppi, depth = info.bpp;
  } else {
    QvzInfo info;
    st = QvzDecode(image, length, &info, &out);
    w = info.width, h = info.height, res = info.resolution, depth = info.bpp;
  }
  if (st == 0) {
    *width = w;
    *height = h;
    *resolution = res;
    *bpp = depth;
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
