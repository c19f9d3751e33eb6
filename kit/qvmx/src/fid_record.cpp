#include "fid_record.h"

#include <string.h>

#include "qvmx_kit.h"

namespace qvmx {

namespace {

constexpr uint64_t kMaxRecordLength = 0xFFFFFFFFFFFFull;  // six bytes

// Big-endian read: bytes 01 F4 give 0x01F4 = 500. Nothing is bounds checked, so callers must have
// made sure that the bytes are readable.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Appends the low `bytes` bytes, highest first: 500 in two bytes becomes 01 F4. Higher bits are
// dropped silently, which is why sizes and counts are checked before they get here.
void Put(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The version "10" of these layouts, as encoders spell it: "010\0" (what this library writes)
// or " 10\0" with a leading space. Later versions ("020\0") lay the record out differently,
// so they are refused rather than read as this one.
bool MagicOk(const uint8_t* p) {
  return memcmp(p, "FIR\0", 4) == 0 && (p[4] == '0' || p[4] == ' ') && p[5] == '1' && p[6] == '0' && p[7] == 0;
}

// The header fields after the record length, at p (the CBEFF id first for 381).
void ReadHeaderFields(uint32_t format, const uint8_t* p, FidRecord* h) {
  h->format = format;
  h->cbeff_id = 0;
  if (format == QVMX_FID_ANSI_381) {
    h->cbeff_id = static_cast<uint32_t>(Get(p, 4));
    // Stepping over the id lets both formats share the offsets below.
    p += 4;
  }
  h->capture_device_id = static_cast<uint16_t>(Get(p, 2));
  h->acquisition_level = static_cast<uint16_t>(Get(p + 2, 2));
  // p[4] is the view count; the caller reads it.
  h->scale_units = p[5];
  h->scan_resolution_h = static_cast<uint16_t>(Get(p + 6, 2));
  h->scan_resolution_v = static_cast<uint16_t>(Get(p + 8, 2));
  h->image_resolution_h = static_cast<uint16_t>(Get(p + 10, 2));
  h->image_resolution_v = static_cast<uint16_t>(Get(p + 12, 2));
  h->bpp = p[14];
  h->compression = p[15];
}

// Counted from the start of the record: 14 bytes of magic and length, the 4-byte id for 381, then
// device id and acquisition level, 2 bytes each.
size_t ViewCountOffset(uint32_t format) { return format == QVMX_FID_ANSI_381 ? 22 : 18; }

size_t BytesPerPixel(uint8_t bpp) { return bpp <= 8 ? 1 : 2; }

}  // namespace

bool IsFidFormat(uint32_t format) { return format == QVMX_FID_ANSI_381 || format == QVMX_FID_ISO_19794_4; }

size_t FidHeaderBytes(uint32_t format) {
  if (format == QVMX_FID_ANSI_381) return kFidAnsiHeaderBytes;
  if (format == QVMX_FID_ISO_19794_4) return kFidIsoHeaderBytes;
  return 0;
}

// The caller must have a full general header readable at record, because no buffer length is
// passed in. The declared length is returned unchecked; FidViewOffset compares it with the header
// size itself.
bool ReadFidHeader(uint32_t format, const uint8_t* record, uint64_t* record_length, FidRecord* header) {
  if (!IsFidFormat(format) || !record || !MagicOk(record)) return false;
  *record_length = Get(record + 8, 6);
  ReadHeaderFields(format, record + 14, header);
  header->views.clear();
  return true;
}

bool ReadFidViewHeader(const uint8_t* view, uint32_t* view_length, FidView* out) {
  if (!view) return false;
  const uint32_t length = static_cast<uint32_t>(Get(view, 4));
  // Keeps the data_length subtraction below from wrapping. Whether the view fits its record is for
  // the caller to check, as ParseFid does. Outputs stay untouched on failure.
  if (length < kFidViewHeaderBytes) return false;
  *view_length = length;
  out->finger_position = view[4];
  out->view_count = view[5];
  out->view_number = view[6];
  out->quality = view[7];
  out->impression_type = view[8];
  out->width = static_cast<uint16_t>(Get(view + 9, 2));
  out->height = static_cast<uint16_t>(Get(view + 11, 2));
  out->data = view + kFidViewHeaderBytes;
  out->data_length = length - kFidViewHeaderBytes;
  return true;
}

uint64_t FidViewOffset(uint32_t format, const uint8_t* record, uint32_t index) {
  uint64_t declared = 0;
  FidRecord header;
  if (!ReadFidHeader(format, record, &declared, &header)) return 0;
  const size_t header_bytes = FidHeaderBytes(format);
  if (declared < header_bytes || index >= record[ViewCountOffset(format)]) return 0;
  uint64_t offset = header_bytes;
  for (uint32_t i = 0;; ++i) {
    // Each view's header must lie inside the declared record, and every view before `index`
    // wholly; the view itself may run past a length field that counts short (its caller, who
    // knows the bytes it holds, checks it against those).
    if (declared - offset < kFidViewHeaderBytes) return 0;
    const uint64_t length = Get(record + offset, 4);
    if (length < kFidViewHeaderBytes || (i != index && length > declared - offset)) return 0;
    if (i == index) {
      // Uncompressed pixels the view declares lie inside it, or the view is not located.
      const uint64_t pixels = Get(record + offset + 9, 2) * Get(record + offset + 11, 2) * BytesPerPixel(header.bpp);
      return header.compression != kFidUncompressed || pixels <= length - kFidViewHeaderBytes ? offset : 0;
    }
    offset += length;
  }
}

int32_t ParseFid(uint32_t format, const uint8_t* data, size_t length, FidRecord* out) {
  if (!IsFidFormat(format)) return QVMX_E_NOT_SUPPORTED;
  if (!data || !out) return QVMX_E_INVALID_PARAMETER;
  const size_t header_bytes = FidHeaderBytes(format);
  if (length < header_bytes || !MagicOk(data)) return QVMX_E_BAD_RECORD;
  const uint64_t declared = Get(data + 8, 6);
  if (declared < header_bytes || declared > length) return QVMX_E_BAD_RECORD;
  FidRecord r;
  ReadHeaderFields(format, data + 14, &r);
  if (r.scale_units != 1 && r.scale_units != 2) return QVMX_E_BAD_RECORD;
  if (r.bpp < 1 || r.bpp > 16) return QVMX_E_BAD_RECORD;
  const size_t count = data[ViewCountOffset(format)];
  size_t offset = header_bytes;
  // Views are read by their own lengths within the bytes given: each starts, its header whole,
  // inside the declared length; the last may end past a length field that counts short, none
  // before it, none past the bytes given.
  for (size_t i = 0; i < count; ++i) {
    if (declared < offset || declared - offset < kFidViewHeaderBytes) return QVMX_E_BAD_RECORD;
    uint32_t view_length = 0;
    FidView v;
    if (!ReadFidViewHeader(data + offset, &view_length, &v)) return QVMX_E_BAD_RECORD;
    if (view_length > length - offset) return QVMX_E_BAD_RECORD;
    if (v.width == 0 || v.height == 0) return QVMX_E_BAD_RECORD;
    if (r.compression == kFidUncompressed &&
        v.data_length != static_cast<size_t>(v.width) * v.height * BytesPerPixel(r.bpp))
      return QVMX_E_BAD_RECORD;
    if (v.data_length == 0) return QVMX_E_BAD_RECORD;
    r.views.push_back(v);
    offset += view_length;
  }
  if (offset < declared) return QVMX_E_BAD_RECORD;
  *out = std::move(r);
  return 0;
}

size_t FidSize(const FidRecord& r) {
  const size_t header_bytes = FidHeaderBytes(r.format);
  if (header_bytes == 0 || r.views.size() > kFidMaxViews) return 0;
  uint64_t total = header_bytes;
  for (const FidView& v : r.views) {
    // The view length field has four bytes and counts the 14 header bytes too.
    if (v.data_length > 0xFFFFFFFFull - kFidViewHeaderBytes) return 0;
    total += kFidViewHeaderBytes + v.data_length;
    if (total > kMaxRecordLength) return 0;
  }
  if (total > SIZE_MAX) return 0;
  return static_cast<size_t>(total);
}

int32_t WriteFid(const FidRecord& r, std::vector<uint8_t>* out) {
  if (!IsFidFormat(r.format)) return QVMX_E_NOT_SUPPORTED;
  if (!out) return QVMX_E_INVALID_PARAMETER;
  const size_t total = FidSize(r);
  if (total == 0) return QVMX_E_INVALID_PARAMETER;
  for (const FidView& v : r.views)
    if (v.data_length && !v.data) return QVMX_E_INVALID_PARAMETER;
  // All checks are done by now, so a refused record leaves *out as it was. View data must not
  // point into *out, since clearing and reserving would invalidate it before the copy below.
  out->clear();
  out->reserve(total);
  out->insert(out->end(), {'F', 'I', 'R', 0, '0', '1', '0', 0});
  Put(out, total, 6);
  if (r.format == QVMX_FID_ANSI_381) Put(out, r.cbeff_id, 4);
  Put(out, r.capture_device_id, 2);
  Put(out, r.acquisition_level, 2);
  Put(out, r.views.size(), 1);
  Put(out, r.scale_units, 1);
  Put(out, r.scan_resolution_h, 2);
  Put(out, r.scan_resolution_v, 2);
  Put(out, r.image_resolution_h, 2);
  Put(out, r.image_resolution_v, 2);
  Put(out, r.bpp, 1);
  Put(out, r.compression, 1);
  // Reserved bytes, which complete the 32 or 36 header bytes counted by FidSize.
  Put(out, 0, 2);
  for (const FidView& v : r.views) {
    Put(out, kFidViewHeaderBytes + v.data_length, 4);
    Put(out, v.finger_position, 1);
    Put(out, v.view_count, 1);
    Put(out, v.view_number, 1);
    Put(out, v.quality, 1);
    Put(out, v.impression_type, 1);
    Put(out, v.width, 2);
    Put(out, v.height, 2);
    Put(out, 0, 1);
    if (v.data_length) out->insert(out->end(), v.data, v.data + v.data_length);
  }
  return 0;
}

}  // namespace qvmx
