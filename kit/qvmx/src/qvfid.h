// QvFid: the kit's own image file format (docs/qvfid-format.md). Self-contained.
//
//   0  "QVF1"
//   4  width (2, big-endian), 6 height (2), 8 resolution in pixels per inch (2)
//   10 finger position (1), 11 impression type (1)
//   12 flags (1): bit 0 rows stored bottom row first, bit 1 ridges light on dark (the
//      pixel values are inverted); the other bits are 0
//   13 reserved (1), 0
//   14 width * height 8-bit pixels; the file is exactly 14 + width * height bytes.
#ifndef QVMX_QVFID_H
#define QVMX_QVFID_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {

constexpr size_t kQvFidHeaderBytes = 14;
constexpr uint8_t kQvFidBottomUp = 0x01;
constexpr uint8_t kQvFidRidgesLight = 0x02;
constexpr uint32_t kQvFidMaxSide = 4096;

struct QvFid {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t resolution = 500;
  uint32_t finger_position = 0;
  uint32_t impression_type = 0;
  uint8_t flags = 0;
  const uint8_t* pixels = nullptr;  // as stored, inside the parsed bytes
};

// Reads a QvFid image of exactly `length` bytes. Strict: magic, sides 1..kQvFidMaxSide, a
// non-zero resolution, known flags, a zero reserved byte and the exact length.
// QVMX_E_INVALID_PARAMETER for a null pointer, QVMX_E_BAD_RECORD otherwise.
int32_t ParseQvFid(const uint8_t* data, size_t length, QvFid* out);

// The image as a scanner gives it: top row first, ridges dark (flags applied).
std::vector<uint8_t> QvFidUprightPixels(const QvFid& image);

// Writes a QvFid image; QVMX_E_INVALID_PARAMETER for fields out of range.
int32_t WriteQvFid(const QvFid& image, std::vector<uint8_t>* out);

}  // namespace qvmx

#endif
