/*
 * Converts between the stored form of an image and a QvFid whose pixel pointer borrows from the
 * parsed bytes instead of owning a copy. Parsing and writing share one range check, so what parses
 * can be written again. Both leave the pixels in stored order and carry the flags along. Only the
 * upright conversion acts on the flags, and it does so in a new buffer.
 */
#include "qvfid.h"

#include <string.h>

#include "qvmx_kit.h"

namespace qvmx {

namespace {

uint32_t Get16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool FieldsOk(const QvFid& q) {
  return q.width >= 1 && q.width <= kQvFidMaxSide && q.height >= 1 && q.height <= kQvFidMaxSide &&
         q.resolution >= 1 && q.resolution <= 0xFFFF && q.finger_position <= 0xFF &&
         q.impression_type <= 0xFF && (q.flags & ~(kQvFidBottomUp | kQvFidRidgesLight)) == 0;
}

}  // namespace

int32_t ParseQvFid(const uint8_t* data, size_t length, QvFid* out) {
  if (!data || !out) return QVMX_E_INVALID_PARAMETER;
  if (length < kQvFidHeaderBytes || memcmp(data, "QVF1", 4) != 0) return QVMX_E_BAD_RECORD;
  QvFid q;
  q.width = Get16(data + 4);
  q.height = Get16(data + 6);
  q.resolution = Get16(data + 8);
  q.finger_position = data[10];
  q.impression_type = data[11];
  q.flags = data[12];
  if (!FieldsOk(q) || data[13] != 0) return QVMX_E_BAD_RECORD;
  // The length test above keeps this subtraction from wrapping. A 3 by 2 image needs exactly 14 +
  // 6 = 20 bytes.
  if (length - kQvFidHeaderBytes != static_cast<size_t>(q.width) * q.height) return QVMX_E_BAD_RECORD;
  q.pixels = data + kQvFidHeaderBytes;
  *out = q;
  return 0;
}

std::vector<uint8_t> QvFidUprightPixels(const QvFid& q) {
  // Nothing is checked here: the fields must already be valid and the bytes behind q.pixels still
  // alive.
  const size_t w = q.width, h = q.height;
  std::vector<uint8_t> px(w * h);
  for (size_t y = 0; y < h; ++y) {
    const size_t src = (q.flags & kQvFidBottomUp) ? h - 1 - y : y;
    memcpy(&px[y * w], q.pixels + src * w, w);
  }
  if (q.flags & kQvFidRidgesLight)
    for (uint8_t& p : px) p = static_cast<uint8_t>(255 - p);
  return px;
}

int32_t WriteQvFid(const QvFid& q, std::vector<uint8_t>* out) {
  if (!out || !q.pixels || !FieldsOk(q)) return QVMX_E_INVALID_PARAMETER;
  const size_t n = static_cast<size_t>(q.width) * q.height;
  // This overwrites out before the pixels are read, so q.pixels must not point into it. The zero
  // fill also supplies reserved byte 13.
  out->assign(kQvFidHeaderBytes + n, 0);
  uint8_t* p = out->data();
  memcpy(p, "QVF1", 4);
  Put16(p + 4, q.width);
  Put16(p + 6, q.height);
  Put16(p + 8, q.resolution);
  p[10] = static_cast<uint8_t>(q.finger_position);
  p[11] = static_cast<uint8_t>(q.impression_type);
  p[12] = q.flags;
  memcpy(p + kQvFidHeaderBytes, q.pixels, n);
  return 0;
}

}  // namespace qvmx
