#include "fmd_record.h"

#include <string.h>

#include "qvmx_kit.h"

namespace qvmx {
namespace {

constexpr uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};  // what this library writes

// The version "20" of these layouts, as encoders spell it: " 20\0" as the standards print it,
// or "020\0" with a leading zero. Any other version ("030\0" and later) lays the record out
// differently, so it is refused rather than read as this one.
bool MagicOk(const uint8_t* r) {
  return memcmp(r, "FMR\0", 4) == 0 && (r[4] == ' ' || r[4] == '0') && r[5] == '2' && r[6] == '0' && r[7] == 0;
}

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
void Put16(std::vector<uint8_t>* o, uint32_t v) {
  o->push_back(static_cast<uint8_t>(v >> 8));
  o->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* o, uint32_t v) {
  Put16(o, v >> 16);
  Put16(o, v & 0xFFFF);
}

bool IsAnsi(uint32_t format) { return format == QVMX_FMD_ANSI_378; }

// The 2 is the extended data length field, present even when there is no extended data. With four
// header bytes and six per minutia, ten minutiae and no extension give 4 + 60 + 2 = 66.
size_t ViewSize(const FmdView& v) { return kViewHeaderBytes + kMinutiaBytes * v.minutiae.size() + 2 + v.ext.size(); }

// Data areas must tile the block exactly: a type, a length and the data. Encoders read the
// length two ways: the whole area, its own 4 bytes included (as this library writes it), or
// the data after them (as the public 19794-2 sample has it); a block that tiles either way is
// sound.
bool ExtAreasTile(const uint8_t* p, size_t n, size_t counted_header) {
  while (n > 0) {
    if (n < 4) return false;
    const size_t len = Be16(p + 2) + (4 - counted_header);
    if (len < 4 || len > n) return false;
    p += len;
    n -= len;
  }
  return true;
}

bool ExtAreasValid(const uint8_t* p, size_t n) { return ExtAreasTile(p, n, 4) || ExtAreasTile(p, n, 0); }

}  // namespace

bool IsFmdFormat(uint32_t format) { return format == QVMX_FMD_ANSI_378 || format == QVMX_FMD_ISO_19794_2; }

uint16_t AngleFromCode(uint32_t format, uint8_t code) {
  // 378 counts 2 degrees a code, 0..179; codes above (some encoders write 19794-2's 0..255
  // into 378 records) are read on round the circle.
  return static_cast<uint16_t>(IsAnsi(format) ? code * 64u % kAngleUnits : code * 45u);
}

// Rounds to the nearest code. ISO doubles the angle so that half a step, 22.5 units, stays an
// integer: 100 gives (200 + 45) / 90 = 2. Near the full circle rounding can reach one past the
// last code, as 11500 does with 180 or 256, and the final modulo turns that into 0.
uint8_t AngleToCode(uint32_t format, uint16_t angle) {
  uint32_t a = angle % kAngleUnits;
  if (IsAnsi(format)) return static_cast<uint8_t>(((a + 32) / 64) % 180);
  return static_cast<uint8_t>(((a * 2 + 45) / 90) % 256);
}

// Takes no buffer length, so the caller must make sure the header bytes are readable first. *h is
// written only on success.
bool ReadFmdHeader(uint32_t format, const uint8_t* r, FmdHeader* h) {
  if (!IsFmdFormat(format) || !r || !h || !MagicOk(r)) return false;
  FmdHeader out;
  const uint8_t* p;
  if (IsAnsi(format)) {
    out.record_length = Be16(r + 8);
    p = r + 10;
    out.header_size = 26;
    // A zero in the two-byte ANSI length means that the real length follows in four bytes, which
    // moves the later fields and makes the header 30 bytes.
    if (out.record_length == 0) {
      out.record_length = Be32(r + 10);
      p = r + 14;
      out.header_size = 30;
    }
    out.cbeff_id = Be32(p);
    p += 4;
  } else {
    out.record_length = Be32(r + 8);
    p = r + 12;
    out.header_size = 24;
  }
  // Lets callers subtract header_size from record_length without wrapping.
  if (out.record_length < out.header_size) return false;
  // The top four bits hold the compliance and the low twelve the equipment id.
  uint32_t equipment = Be16(p);
  out.equipment_compliance = equipment >> 12;
  out.equipment_id = equipment & 0x0FFF;
  out.width = Be16(p + 2);
  out.height = Be16(p + 4);
  out.x_resolution = Be16(p + 6);
  out.y_resolution = Be16(p + 8);
  out.view_count = p[10];
  *h = out;
  return true;
}

uint32_t FmdViewOffset(uint32_t format, const uint8_t* record, uint32_t index) {
  FmdHeader h;
  if (!ReadFmdHeader(format, record, &h) || index >= h.view_count) return 0;
  uint32_t off = h.header_size;
  for (uint32_t i = 0;; ++i) {
    // Where view i starts: its own header inside the declared length, and every view before
    // it (header, minutiae and extended data) wholly inside. The view itself may run past a
    // length field that counts short (a 378 record declaring the 19794-2 length, 2 bytes
    // less): the caller, who knows the bytes it holds, checks it against those.
    if (h.record_length - off < kViewHeaderBytes) return 0;
    if (i == index) return off;
    uint32_t body = kViewHeaderBytes + kMinutiaBytes * record[off + 3];
    if (h.record_length - off < body + 2) return 0;
    uint32_t size = body + 2 + Be16(record + off + body);
    if (h.record_length - off < size) return 0;
    off += size;
  }
}

int32_t ParseFmd(uint32_t format, const uint8_t* data, size_t length, FmdRecord* out, size_t* record_end) {
  if (!IsFmdFormat(format)) return QVMX_E_NOT_SUPPORTED;
  if (!data || !out) return QVMX_E_INVALID_PARAMETER;
  if (length < 24 || (IsAnsi(format) && length < 26)) return QVMX_E_BAD_RECORD;
  if (IsAnsi(format) && Be16(data + 8) == 0 && length < 30) return QVMX_E_BAD_RECORD;
  FmdHeader h;
  if (!ReadFmdHeader(format, data, &h) || h.record_length > length) return QVMX_E_BAD_RECORD;

  FmdRecord r;
  r.format = format;
  r.cbeff_id = IsAnsi(format) ? h.cbeff_id : 0;
  r.equipment_compliance = static_cast<uint8_t>(h.equipment_compliance);
  r.equipment_id = static_cast<uint16_t>(h.equipment_id);
  r.width = static_cast<uint16_t>(h.width);
  r.height = static_cast<uint16_t>(h.height);
  r.x_resolution = static_cast<uint16_t>(h.x_resolution);
  r.y_resolution = static_cast<uint16_t>(h.y_resolution);

  // Views are read by their own counts and lengths, within the bytes given: each starts inside
  // the declared length, the last may end past a length field that counts short, none before
  // it, none past the bytes given.
  const size_t end = length;
  size_t off = h.header_size;
  r.views.resize(h.view_count);
  for (FmdView& v : r.views) {
    // Each view starts inside the declared length (where the length-less readers find it).
    if (h.record_length < off || h.record_length - off < kViewHeaderBytes) return QVMX_E_BAD_RECORD;
    if (end - off < kViewHeaderBytes) return QVMX_E_BAD_RECORD;
    const uint8_t* p = data + off;
    v.finger_position = p[0];
    v.view_number = p[1] >> 4;
    v.impression_type = p[1] & 0x0F;
    v.quality = p[2];
    size_t count = p[3];
    if (v.finger_position > 10 || v.quality > 100) return QVMX_E_BAD_RECORD;
    off += kViewHeaderBytes;
    if ((end - off) / kMinutiaBytes < count) return QVMX_E_BAD_RECORD;
    v.minutiae.resize(count);
    for (Minutia& m : v.minutiae) {
      const uint8_t* q = data + off;
      m.type = q[0] >> 6;
      m.x = static_cast<uint16_t>(Be16(q) & 0x3FFF);
      m.y = static_cast<uint16_t>(Be16(q + 2) & 0x3FFF);
      m.quality = q[5];
      if (m.type > kBifurcation || m.quality > 100) return QVMX_E_BAD_RECORD;
      if ((r.width && m.x >= r.width) || (r.height && m.y >= r.height)) return QVMX_E_BAD_RECORD;
      m.angle = AngleFromCode(format, q[4]);
      off += kMinutiaBytes;
    }
    if (end - off < 2) return QVMX_E_BAD_RECORD;
    size_t ext = Be16(data + off);
    off += 2;
    if (end - off < ext || !ExtAreasValid(data + off, ext)) return QVMX_E_BAD_RECORD;
    v.ext.assign(data + off, data + off + ext);
    off += ext;
  }
  if (off < h.record_length) return QVMX_E_BAD_RECORD;
  if (record_end) *record_end = off;
  *out = std::move(r);
  return 0;
}

size_t FmdSize(const FmdRecord& r) {
  if (!IsFmdFormat(r.format) || r.views.size() > 255) return 0;
  size_t n = 0;
  for (const FmdView& v : r.views) {
    if (v.minutiae.size() > 255 || v.ext.size() > 0xFFFF) return 0;
    n += ViewSize(v);
  }
  if (!IsAnsi(r.format)) return n + 24;
  // The two-byte length has to cover the whole record. Views totalling 65509 bytes give 65535 and
  // keep the short header; one byte more would give 65536, so the long header is used and the size
  // becomes 65540.
  return n + 26 > 0xFFFF ? n + 30 : n + 26;
}

int32_t WriteFmd(const FmdRecord& r, std::vector<uint8_t>* out) {
  // An unknown format makes FmdSize return 0, so it is reported here as an invalid parameter,
  // unlike in ParseFmd.
  size_t size = FmdSize(r);
  if (!out || size == 0 || size > 0xFFFFFFFFu) return QVMX_E_INVALID_PARAMETER;
  if (r.equipment_compliance > 15 || r.equipment_id > 0x0FFF) return QVMX_E_INVALID_PARAMETER;
  for (const FmdView& v : r.views) {
    if (v.finger_position > 10 || v.view_number > 15 || v.impression_type > 15 || v.quality > 100)
      return QVMX_E_INVALID_PARAMETER;
    if (!ExtAreasValid(v.ext.data(), v.ext.size())) return QVMX_E_INVALID_PARAMETER;
    for (const Minutia& m : v.minutiae) {
      // These limits protect the packing below: an x above 14 bits would spill into the type bits.
      if (m.x > 0x3FFF || m.y > 0x3FFF || m.type > kBifurcation || m.quality > 100 || m.angle >= kAngleUnits)
        return QVMX_E_INVALID_PARAMETER;
      if ((r.width && m.x >= r.width) || (r.height && m.y >= r.height)) return QVMX_E_INVALID_PARAMETER;
    }
  }
  std::vector<uint8_t> o;
  o.reserve(size);
  o.insert(o.end(), kMagic, kMagic + sizeof kMagic);
  if (IsAnsi(r.format)) {
    // Agrees with the choice in FmdSize, because a long-header record is at least 65540 bytes and
    // a short one at most 65535.
    if (size > 0xFFFF) {
      Put16(&o, 0);
      Put32(&o, static_cast<uint32_t>(size));
    } else {
      Put16(&o, static_cast<uint32_t>(size));
    }
    Put32(&o, r.cbeff_id);
  } else {
    Put32(&o, static_cast<uint32_t>(size));
  }
  Put16(&o, static_cast<uint32_t>(r.equipment_compliance) << 12 | r.equipment_id);
  Put16(&o, r.width);
  Put16(&o, r.height);
  Put16(&o, r.x_resolution);
  Put16(&o, r.y_resolution);
  o.push_back(static_cast<uint8_t>(r.views.size()));
  // Reserved byte that ends the general header.
  o.push_back(0);
  for (const FmdView& v : r.views) {
    o.push_back(v.finger_position);
    o.push_back(static_cast<uint8_t>(v.view_number << 4 | v.impression_type));
    o.push_back(v.quality);
    o.push_back(static_cast<uint8_t>(v.minutiae.size()));
    for (const Minutia& m : v.minutiae) {
      Put16(&o, static_cast<uint32_t>(m.type) << 14 | m.x);
      Put16(&o, m.y);
      // Writing in the other format can shift an angle: ANSI code 1 is 64 units, which becomes ISO
      // code 1, or 45 units.
      o.push_back(AngleToCode(r.format, m.angle));
      o.push_back(m.quality);
    }
    Put16(&o, static_cast<uint32_t>(v.ext.size()));
    o.insert(o.end(), v.ext.begin(), v.ext.end());
  }
  *out = std::move(o);
  return 0;
}

}  // namespace qvmx
