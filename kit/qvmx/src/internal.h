// The seam between the template half (records 378 / 19794-2, extraction, matching,
// enrollment) and the image half (records 381 / 19794-4, QvFid, conversion, compression,
// quality) of the stand-in processing library.
#ifndef QVMX_INTERNAL_H
#define QVMX_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "kit/qvmx_api.h"
#include "qvmx_kit.h"

namespace qvmx {

// One 8-bit grayscale finger view and what a template records about it.
struct GrayView {
  const uint8_t* pixels = nullptr;  // width * height bytes, row by row
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t resolution = 500;        // pixels per inch
  uint32_t finger_position = 0;
  uint32_t impression_type = 0;
  uint32_t view_number = 0;
  uint32_t quality = 0;             // 0..100, 0 = not known
};

// Template half: extracts minutiae from every view and writes one template record of
// fmd_format with one finger view per image view. Two-call rules: null buffer or too small
// *size gives QVMX_MORE_DATA with the size needed.
int32_t ExtractTemplate(const GrayView* views, size_t count, uint32_t fmd_format, uint8_t* buffer,
                        uint32_t* size);

}  // namespace qvmx

#endif
