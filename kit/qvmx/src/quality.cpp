// Image quality, 1 (best) to 5 (worst), from three properties of the finger:
//
//  1. Blocks of 16 x 16 pixels at 500 ppi (scaled with the resolution, 8..48 pixels); only
//     whole blocks count. Per block: the grey-level deviation of the pixels, and the
//     coherence of the ridge orientation: with gradients (central differences of the image
//     smoothed by a 3x3 binomial filter) summed into gxx, gyy, gxy, coherence is
//     sqrt((gxx - gyy)^2 + 4 gxy^2) / (gxx + gyy), 1 for parallel ridges, near 0 for noise.
//  2. A block carries the finger (foreground) when its deviation is at least
//     max(6, 0.3 * the largest block deviation), so the background of an image and its
//     noise do not count as finger.
//  3. foreground = finger blocks / all blocks; contrast = mean deviation of the finger
//     blocks; clarity = mean coherence of the finger blocks.
//  4. value = c(clarity) * (0.3 + 0.7 c(contrast)) * (0.3 + 0.7 c(foreground)), with
//     c(clarity) = (clarity - 0.2) / 0.5, c(contrast) = (contrast - 6) / 24 and
//     c(foreground) = foreground / 0.3, each clamped to 0..1.
//  5. score = 1 when value >= 0.70, 2 when >= 0.50, 3 when >= 0.30, 4 when >= 0.12, else 5.
//     No finger block at all (a flat image, or one smaller than a block) scores 5.
#include <math.h>

#include <algorithm>

#include "images.h"

namespace qvmx {

namespace {

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

struct BlockStat {
  double deviation = 0;
  double coherence = 0;
};

}  // namespace

QualityReport MeasureQuality(const GrayView& view) {
  QualityReport r;
  const int w = static_cast<int>(view.width), h = static_cast<int>(view.height);
  if (!view.pixels || w <= 0 || h <= 0) return r;
  const uint32_t ppi = view.resolution ? view.resolution : 500;
  const int block = std::min(48, std::max(8, static_cast<int>(lround(16.0 * ppi / 500.0))));
  const int bw = w / block, bh = h / block;
  if (bw == 0 || bh == 0) return r;

  // 3x3 binomial smoothing (weights 1 2 1), the border repeated.
  std::vector<float> sm(static_cast<size_t>(w) * h);
  auto px = [&](int x, int y) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return static_cast<float>(view.pixels[static_cast<size_t>(y) * w + x]);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += px(x + dx, y + dy) * ((dx ? 1 : 2) * (dy ? 1 : 2));
      sm[static_cast<size_t>(y) * w + x] = s / 16.0f;
    }
  auto smv = [&](int x, int y) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return sm[static_cast<size_t>(y) * w + x];
  };

  std::vector<BlockStat> blocks(static_cast<size_t>(bw) * bh);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      double sum = 0, sum2 = 0, gxx = 0, gyy = 0, gxy = 0;
      for (int y = by * block; y < (by + 1) * block; ++y)
        for (int x = bx * block; x < (bx + 1) * block; ++x) {
          const double v = view.pixels[static_cast<size_t>(y) * w + x];
          sum += v;
          sum2 += v * v;
          const double gx = (smv(x + 1, y) - smv(x - 1, y)) * 0.5;
          const double gy = (smv(x, y + 1) - smv(x, y - 1)) * 0.5;
          gxx += gx * gx;
          gyy += gy * gy;
          gxy += gx * gy;
        }
      const double n = static_cast<double>(block) * block;
      const double mean = sum / n;
      BlockStat& b = blocks[static_cast<size_t>(by) * bw + bx];
      b.deviation = sqrt(std::max(0.0, sum2 / n - mean * mean));
      const double energy = gxx + gyy;
      b.coherence = energy > 1e-9 ? sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / energy : 0;
    }

  double largest = 0;
  for (const BlockStat& b : blocks) largest = std::max(largest, b.deviation);
  const double threshold = std::max(6.0, 0.3 * largest);

  size_t finger = 0;
  double contrast = 0, clarity = 0;
  for (const BlockStat& b : blocks) {
    if (b.deviation < threshold) continue;
    ++finger;
    contrast += b.deviation;
    clarity += b.coherence;
  }
  if (finger == 0) return r;
  r.foreground = static_cast<double>(finger) / blocks.size();
  r.contrast = contrast / finger;
  r.clarity = clarity / finger;
  r.value = Clamp01((r.clarity - 0.2) / 0.5) * (0.3 + 0.7 * Clamp01((r.contrast - 6) / 24)) *
            (0.3 + 0.7 * Clamp01(r.foreground / 0.3));
  r.score = r.value >= 0.70 ? 1 : r.value >= 0.50 ? 2 : r.value >= 0.30 ? 3 : r.value >= 0.12 ? 4 : 5;
  return r;
}

}  // namespace qvmx
