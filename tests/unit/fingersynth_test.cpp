// The synthetic finger generator: deterministic, the same finger under a new pose stays the
// same ridge pattern, different fingers differ.
#include <math.h>

#include <gtest/gtest.h>

#include "fingersynth.h"

namespace {

using fingersynth::Generate;
using fingersynth::MinutiaPositions;
using fingersynth::Options;

// Drives the generator only through what it returns: a row-major grey image of width times height
// bytes, and a minutia list for the same seeds, size and options. Pixel tests use an oblong size,
// while position tests use a 600 by 600 square centred on 300,300. Starting from the reference
// options and changing one field isolates the effect of noise, shift or rotation.
constexpr uint32_t kW = 300, kH = 400;

// Pearson correlation of two images over the central part (where the finger is).
double CentreCorrelation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
  // Both buffers must hold w * h pixels, since no size is checked here. At 300 by 400 the loops
  // take x 75 to 224 and y 100 to 299, so n is 30000.
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  for (uint32_t y = h / 4; y < 3 * h / 4; ++y)
    for (uint32_t x = w / 4; x < 3 * w / 4; ++x) {
      double p = a[y * w + x], q = b[y * w + x];
      sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
      ++n;
    }
  double cov = sab / n - sa / n * sb / n;
  // A flat image has zero variance and yields NaN, which fails either comparison a caller makes.
  return cov / sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

TEST(FingerSynth, SameSeedsSameImageOtherSeedsOtherImage) {
  auto a = Generate(7, 1, kW, kH);
  ASSERT_EQ(a.size(), size_t{kW} * kH);
  EXPECT_EQ(a, Generate(7, 1, kW, kH));
  EXPECT_NE(a, Generate(7, 2, kW, kH));
  EXPECT_NE(a, Generate(8, 1, kW, kH));
}

TEST(FingerSynth, SizesOutsideTheLimitGiveNothing) {
  EXPECT_TRUE(Generate(1, 0, 0, 100).empty());
  EXPECT_TRUE(Generate(1, 0, 100, 0).empty());
  // One past the limit is refused, not clamped; a single pixel is still a valid size.
  EXPECT_TRUE(Generate(1, 0, fingersynth::kMaxSide + 1, 100).empty());
  EXPECT_TRUE(MinutiaPositions(1, 0, 0, 100).empty());
  EXPECT_EQ(Generate(1, 0, 500, 500).size(), 500u * 500u);
  EXPECT_EQ(Generate(1, 0, 1, 1).size(), 1u);
}

TEST(FingerSynth, RidgesAreDarkOnALightBackground) {
  auto img = Generate(3, 0, kW, kH);
  // Corners are off the finger: light and nearly flat. The middle alternates ridge/valley.
  double corner = 0, centre = 0, centre2 = 0;
  int nc = 0, nm = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      double v = img[y * kW + x];
      if (x < 20 && y < 20) corner += v, ++nc;
      // Strict bounds give x 111 to 189 and y 161 to 239, 79 by 79 pixels.
      if (x > kW / 2 - 40 && x < kW / 2 + 40 && y > kH / 2 - 40 && y < kH / 2 + 40) centre += v, centre2 += v * v, ++nm;
    }
  corner /= nc;
  centre /= nm;
  // Standard deviation as the root of mean square minus squared mean: half the pixels at 50 and
  // half at 150 would give 50.
  double spread = sqrt(centre2 / nm - centre * centre);
  EXPECT_GT(corner, 190);
  EXPECT_LT(centre, corner - 40);
  EXPECT_GT(spread, 35);  // ridges and valleys, not a flat grey
}

TEST(FingerSynth, ReferenceOptionsIgnoreTheImpression) {
  Options ref = Options::Reference();
  EXPECT_EQ(Generate(5, 1, kW, kH, ref), Generate(5, 2, kW, kH, ref));
  EXPECT_EQ(MinutiaPositions(5, 1, kW, kH, ref).size(), MinutiaPositions(5, 9, kW, kH, ref).size());
}

TEST(FingerSynth, ImpressionsOfOneFingerCorrelateOtherFingersDoNot) {
  // Noise alone leaves the ridges in place; the correlation compares pixel with pixel, so a
  // changed pose would lower it too.
  Options noise_only = Options::Reference();
  noise_only.noise = 10;
  for (uint64_t f = 1; f <= 6; ++f) {
    auto ref = Generate(f, 0, kW, kH, Options::Reference());
    EXPECT_GT(CentreCorrelation(ref, Generate(f, 3, kW, kH, noise_only), kW, kH), 0.8) << "finger " << f;
    // Seeds 101 to 106 never meet 1 to 6. The absolute value also rejects an inverted copy of the
    // pattern.
    EXPECT_LT(fabs(CentreCorrelation(ref, Generate(f + 100, 0, kW, kH, Options::Reference()), kW, kH)), 0.3)
        << "finger " << f;
  }
}

// A pure shift moves every minutia by the same vector, within the option's bound.
TEST(FingerSynth, PoseMovesMinutiaeRigidlyWithinItsBounds) {
  Options shift = Options::Reference();
  shift.max_shift = 12;
  Options turn = Options::Reference();
  turn.max_rotation = 10;
  for (uint64_t k = 1; k <= 5; ++k) {
    auto ref = MinutiaPositions(11, 0, 600, 600, Options::Reference());
    auto moved = MinutiaPositions(11, k, 600, 600, shift);
    ASSERT_EQ(ref.size(), moved.size());
    ASSERT_GE(ref.size(), 30u);
    // The first minutia sets the vector the others must repeat. Pairing by index relies on both
    // lists having the same order and length.
    double dx = moved[0].x - ref[0].x, dy = moved[0].y - ref[0].y;
    EXPECT_LE(fabs(dx), 12.0);
    EXPECT_LE(fabs(dy), 12.0);
    // Without this, a generator that ignored max_shift would pass.
    EXPECT_GT(fabs(dx) + fabs(dy), 0.0);
    for (size_t i = 0; i < ref.size(); ++i) {
      EXPECT_NEAR(moved[i].x - ref[i].x, dx, 1e-6);
      EXPECT_NEAR(moved[i].y - ref[i].y, dy, 1e-6);
    }
    // A rotation about the image centre keeps distances from it and turns by at most 10 degrees.
    auto turned = MinutiaPositions(11, k, 600, 600, turn);
    ASSERT_EQ(ref.size(), turned.size());
    for (size_t i = 0; i < ref.size(); ++i) {
      double rx = ref[i].x - 300, ry = ref[i].y - 300, tx = turned[i].x - 300, ty = turned[i].y - 300;
      EXPECT_NEAR(hypot(rx, ry), hypot(tx, ty), 1e-6);
      // Close to the centre a tiny displacement is a large angle, so only the distance is checked
      // there.
      if (hypot(rx, ry) > 50) {
        // The remainder folds the difference into half a turn either way: from 179 to -179 degrees
        // is -358, which becomes 2.
        EXPECT_LE(fabs(remainder(atan2(ty, tx) - atan2(ry, rx), 2 * M_PI)), 10 * M_PI / 180 + 1e-9);
      }
    }
  }
}

TEST(FingerSynth, FingersCarryTensOfMinutiae) {
  for (uint64_t f = 0; f < 20; ++f) {
    size_t n = MinutiaPositions(f, 0, 600, 600, Options::Reference()).size();
    EXPECT_GE(n, 30u) << "finger " << f;
    EXPECT_LE(n, 60u) << "finger " << f;
  }
}

}  // namespace
