// A QvFid image as a caller hands it to the QvFid import (docs/qvfid-format.md): "QVF1",
// width, height and resolution as big-endian 16-bit words, finger position, impression,
// flags and a reserved byte, then the pixels row by row.
#ifndef QV_TESTS_COMMON_QVFID_IMAGE_H
#define QV_TESTS_COMMON_QVFID_IMAGE_H

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace qvconst {

inline std::vector<uint8_t> QvFidImage(uint32_t width, uint32_t height, uint32_t ppi, uint8_t finger,
                                       const std::vector<uint8_t>& pixels) {
  const uint8_t header[] = {'Q', 'V', 'F', '1',
                            static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                            static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                            static_cast<uint8_t>(ppi >> 8), static_cast<uint8_t>(ppi),
                            finger, 0, 0, 0};
  // Sized once and filled in place: the header and the pixels are one allocation.
  std::vector<uint8_t> image(sizeof header + pixels.size());
  std::copy(pixels.begin(), pixels.end(), std::copy(header, header + sizeof header, image.begin()));
  return image;
}

}  // namespace qvconst

#endif
