#include "finger_image.h"

#include <math.h>

#include "fingersynth.h"

namespace qvfpdd {

void MakeFingerImage(uint32_t finger_seed, uint32_t impression, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* pixels) {
  // Each impression places the finger a little differently: shift, rotation, pressure.
  *pixels = fingersynth::Generate(finger_seed, impression, width, height);
  if (pixels->size() != static_cast<size_t>(width) * height) pixels->assign(static_cast<size_t>(width) * height, 0xF0);
}

uint32_t ImageQuality(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  if (pixels.empty()) return 0;
  double sum = 0, sq = 0;
  for (uint8_t p : pixels) {
    sum += p;
    sq += static_cast<double>(p) * p;
  }
  const double n = static_cast<double>(pixels.size());
  const double sd = sqrt(sq / n - (sum / n) * (sum / n));
  // A well-inked finger has a ridge contrast (standard deviation) of 60 or more.
  const double q = sd * 100.0 / 60.0;
  return q >= 100 ? 100u : static_cast<uint32_t>(q);
}

}  // namespace qvfpdd
