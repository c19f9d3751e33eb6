// The pixels a simulated reader sees: a synthetic finger, the same ridges for the same finger
// seed and a slightly different placement for each impression.
#ifndef QVFPDD_FINGER_IMAGE_H
#define QVFPDD_FINGER_IMAGE_H

#include <stdint.h>

#include <vector>

namespace qvfpdd {

void MakeFingerImage(uint32_t finger_seed, uint32_t impression, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* pixels);

// A quality score 0..100 from the image's ridge contrast.
uint32_t ImageQuality(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);

}  // namespace qvfpdd

#endif
