// Finger image records (381 and 19794-4) from outside: the strict parser, the length-less
// header and view readers the library API is built on, and the writer on what the parser
// accepts. Every input is tried as both formats (they share their magic).
#include <string.h>

#include <vector>

#include "fid_record.h"
#include "fuzz_check.h"
#include "qvmx_kit.h"

using namespace qvmx;

namespace {

constexpr uint32_t kFormats[] = {QVMX_FID_ANSI_381, QVMX_FID_ISO_19794_4};

void CheckSameView(const FidView& a, const FidView& b) {
  QV_FUZZ_CHECK(a.finger_position == b.finger_position && a.view_count == b.view_count);
  QV_FUZZ_CHECK(a.view_number == b.view_number && a.quality == b.quality);
  QV_FUZZ_CHECK(a.impression_type == b.impression_type && a.width == b.width && a.height == b.height);
  QV_FUZZ_CHECK(a.data_length == b.data_length && memcmp(a.data, b.data, a.data_length) == 0);
}

// A record the parser accepts: the length-less readers find the same views at the same
// places, and the writer gives back a record with the same content, of the declared length
// or, when the last view ran past a length field that counted short, of the views' length.
void CheckAccepted(uint32_t format, const uint8_t* data, size_t size, const FidRecord& r) {
  uint64_t declared = 0;
  FidRecord header;
  QV_FUZZ_CHECK(ReadFidHeader(format, data, &declared, &header));
  QV_FUZZ_CHECK(declared <= size && declared >= FidHeaderBytes(format));
  QV_FUZZ_CHECK(header.bpp == r.bpp && header.compression == r.compression && header.scale_units == r.scale_units);
  for (uint32_t i = 0; i < r.views.size(); ++i) {
    const uint64_t off = FidViewOffset(format, data, i);
    QV_FUZZ_CHECK(off >= FidHeaderBytes(format) && off < declared);
    uint32_t view_length = 0;
    FidView v;
    QV_FUZZ_CHECK(ReadFidViewHeader(data + off, &view_length, &v));
    QV_FUZZ_CHECK(v.data == r.views[i].data);
    CheckSameView(v, r.views[i]);
  }
  QV_FUZZ_CHECK(FidViewOffset(format, data, static_cast<uint32_t>(r.views.size())) == 0);

  std::vector<uint8_t> out;
  QV_FUZZ_CHECK(WriteFid(r, &out) == 0);
  QV_FUZZ_CHECK(out.size() >= declared && out.size() <= size && out.size() == FidSize(r));
  FidRecord again;
  QV_FUZZ_CHECK(ParseFid(format, out.data(), out.size(), &again) == 0);
  QV_FUZZ_CHECK(again.cbeff_id == r.cbeff_id && again.capture_device_id == r.capture_device_id);
  QV_FUZZ_CHECK(again.acquisition_level == r.acquisition_level && again.bpp == r.bpp);
  QV_FUZZ_CHECK(again.scan_resolution_h == r.scan_resolution_h && again.image_resolution_v == r.image_resolution_v);
  QV_FUZZ_CHECK(again.views.size() == r.views.size());
  for (size_t i = 0; i < r.views.size(); ++i) CheckSameView(again.views[i], r.views[i]);
}

// Any bytes whose declared length they hold: walking the views through the length-less
// readers stays inside the declared length (the record is copied into a block of exactly
// that length, never shorter than the general header the readers always read): every view
// found has its header within it and every view before it lies wholly within it (the view
// itself may run past a length field that counts short; its caller checks it).
void CheckWalk(uint32_t format, const uint8_t* data, size_t size) {
  const size_t header_bytes = FidHeaderBytes(format);
  std::vector<uint8_t> padded(data, data + size);
  if (padded.size() < header_bytes) padded.resize(header_bytes, 0);
  uint64_t declared = 0;
  FidRecord header;
  if (!ReadFidHeader(format, padded.data(), &declared, &header) || declared > size) return;
  const size_t n = declared < header_bytes ? header_bytes : static_cast<size_t>(declared);
  std::vector<uint8_t> exact(padded.begin(), padded.begin() + n);
  const uint32_t count = exact[format == QVMX_FID_ANSI_381 ? 22 : 18];
  for (uint32_t i = 0; i <= count; ++i) {
    const uint64_t off = FidViewOffset(format, exact.data(), i);
    if (i == count) QV_FUZZ_CHECK(off == 0);
    if (off == 0) continue;
    QV_FUZZ_CHECK(off >= header_bytes && declared - off >= kFidViewHeaderBytes);
    uint32_t view_length = 0;
    FidView v;
    QV_FUZZ_CHECK(ReadFidViewHeader(exact.data() + off, &view_length, &v));
    // The views before it, walked by their lengths, lie wholly inside and lead to it.
    uint64_t at = header_bytes;
    for (uint32_t k = 0; k < i; ++k) {
      uint32_t before = 0;
      FidView bv;
      QV_FUZZ_CHECK(declared - at >= kFidViewHeaderBytes && ReadFidViewHeader(exact.data() + at, &before, &bv));
      QV_FUZZ_CHECK(before <= declared - at);
      at += before;
    }
    QV_FUZZ_CHECK(at == off);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t format : kFormats) {
    FidRecord r;
    if (ParseFid(format, data, size, &r) == 0) CheckAccepted(format, data, size, r);
    CheckWalk(format, data, size);
  }
  return 0;
}
