// Minutiae records (378 and 19794-2) from outside: the strict parser, the length-less
// header and view readers the library API is built on, and the writer on what the parser
// accepts. Every input is tried as both formats (they share their magic).
#include <string.h>

#include <vector>

#include "fmd_record.h"
#include "fuzz_check.h"
#include "qvmx_kit.h"

using namespace qvmx;

namespace {

constexpr uint32_t kFormats[] = {QVMX_FMD_ANSI_378, QVMX_FMD_ISO_19794_2};

uint32_t Other(uint32_t format) { return format == QVMX_FMD_ANSI_378 ? QVMX_FMD_ISO_19794_2 : QVMX_FMD_ANSI_378; }

// Angles compared on the circle of kAngleUnits.
uint32_t AngleGap(uint16_t a, uint16_t b) {
  uint32_t d = a > b ? a - b : b - a;
  return d > kAngleUnits / 2 ? kAngleUnits - d : d;
}

void CheckSameRecord(const FmdRecord& a, const FmdRecord& b, bool same_format) {
  QV_FUZZ_CHECK(a.width == b.width && a.height == b.height);
  QV_FUZZ_CHECK(a.x_resolution == b.x_resolution && a.y_resolution == b.y_resolution);
  QV_FUZZ_CHECK(a.equipment_compliance == b.equipment_compliance && a.equipment_id == b.equipment_id);
  QV_FUZZ_CHECK(a.views.size() == b.views.size());
  for (size_t i = 0; i < a.views.size(); ++i) {
    const FmdView& va = a.views[i];
    const FmdView& vb = b.views[i];
    QV_FUZZ_CHECK(va.finger_position == vb.finger_position && va.view_number == vb.view_number);
    QV_FUZZ_CHECK(va.impression_type == vb.impression_type && va.quality == vb.quality);
    QV_FUZZ_CHECK(va.ext == vb.ext);
    QV_FUZZ_CHECK(va.minutiae.size() == vb.minutiae.size());
    for (size_t k = 0; k < va.minutiae.size(); ++k) {
      const Minutia& ma = va.minutiae[k];
      const Minutia& mb = vb.minutiae[k];
      QV_FUZZ_CHECK(ma.x == mb.x && ma.y == mb.y && ma.type == mb.type && ma.quality == mb.quality);
      // Within one format the angle code comes back unchanged; across formats it moves by
      // at most half a unit of the coarser format (1 degree = 32 internal units).
      if (same_format) QV_FUZZ_CHECK(ma.angle == mb.angle);
      else QV_FUZZ_CHECK(AngleGap(ma.angle, mb.angle) <= 32);
    }
  }
}

// A record the parser accepts: the length-less readers agree with it, and it writes back
// (in its own format and in the other) into a record that parses to the same content.
void CheckAccepted(uint32_t format, const uint8_t* data, size_t size, const FmdRecord& r) {
  FmdHeader h;
  QV_FUZZ_CHECK(ReadFmdHeader(format, data, &h));
  QV_FUZZ_CHECK(h.record_length <= size && h.view_count == r.views.size());
  QV_FUZZ_CHECK(h.width == r.width && h.height == r.height);
  for (uint32_t i = 0; i < h.view_count; ++i) {
    const uint32_t off = FmdViewOffset(format, data, i);
    QV_FUZZ_CHECK(off >= h.header_size && off < h.record_length);
    QV_FUZZ_CHECK(data[off] == r.views[i].finger_position && data[off + 3] == r.views[i].minutiae.size());
  }
  QV_FUZZ_CHECK(FmdViewOffset(format, data, h.view_count) == 0);

  std::vector<uint8_t> out;
  QV_FUZZ_CHECK(WriteFmd(r, &out) == 0);
  QV_FUZZ_CHECK(out.size() == FmdSize(r));
  FmdRecord again;
  QV_FUZZ_CHECK(ParseFmd(format, out.data(), out.size(), &again) == 0);
  CheckSameRecord(r, again, true);

  FmdRecord converted = r;
  converted.format = Other(format);
  converted.cbeff_id = 0;
  QV_FUZZ_CHECK(WriteFmd(converted, &out) == 0);
  QV_FUZZ_CHECK(ParseFmd(converted.format, out.data(), out.size(), &again) == 0);
  CheckSameRecord(r, again, false);
}

// Any bytes whose declared length they hold: walking the views through the length-less
// readers stays inside the declared length (the record is copied into a block of exactly
// that length, so ASan sees any read beyond it), and each offset leaves room for the view's
// own header; the views before it lie wholly inside. (The view itself may run past a length
// field that counts short: its caller checks it against the bytes it holds.)
void CheckWalk(uint32_t format, const uint8_t* data, size_t size) {
  std::vector<uint8_t> padded(data, data + size);
  if (padded.size() < 30) padded.resize(30, 0);
  FmdHeader h;
  if (!ReadFmdHeader(format, padded.data(), &h) || h.record_length > size) return;
  std::vector<uint8_t> exact(data, data + h.record_length);
  exact.shrink_to_fit();
  for (uint32_t i = 0; i <= h.view_count; ++i) {
    const uint32_t off = FmdViewOffset(format, exact.data(), i);
    if (i == h.view_count) QV_FUZZ_CHECK(off == 0);
    if (off == 0) continue;
    QV_FUZZ_CHECK(off >= h.header_size && h.record_length - off >= kViewHeaderBytes);
    if (i > 0) {
      const uint32_t prev = FmdViewOffset(format, exact.data(), i - 1);
      const size_t body = kViewHeaderBytes + kMinutiaBytes * exact[prev + 3];
      QV_FUZZ_CHECK(prev != 0 && off - prev >= body + 2);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t format : kFormats) {
    FmdRecord r;
    if (ParseFmd(format, data, size, &r) == 0) CheckAccepted(format, data, size, r);
    CheckWalk(format, data, size);
  }
  return 0;
}
