// Synthetic fingerprint-like images for tests and demos: deterministic, dependency-free.
//
// Method. A finger is a phase field psi over a "finger frame" (pixels at 500 ppi, origin at
// the middle of the finger) and the image is a grey-level rendering of cos(psi):
//
//   psi(p) = 2*pi*g(p)/T + sum_i s_i * arg(p - z_i) + phi0
//
// g is a smooth function whose gradient has length close to 1, so its level lines are the
// ridge flow at period T (8.5..10.5 px): distance from a centre (whorl), the same with a
// linear tilt (loop-like), or a linear ramp with a Gaussian hump (arch), warped by a few
// low-frequency sinusoids. Each z_i is a spiral point of polarity s_i = +1 or -1: going
// round it adds one ridge, so every z_i is where a ridge ends or forks, which makes the z_i
// the finger's minutiae. Polarities come in equal numbers so their far fields cancel.
// The sum of the arguments is taken as the argument of one complex product, so a pixel
// costs one multiplication per minutia and a single square root; the smooth parts (pose,
// warp, flow) are computed on a 4-pixel grid and interpolated.
//
// An impression places the finger under a pose (shift, rotation), a small smooth elastic
// warp, a contact area (an ellipse that moves and shrinks with the impression) and a
// pressure (ridge width through a gamma on the ridge profile, contrast, background), then
// adds pixel noise. Ridges are dark on a light background, as a scanner gives them.
// Everything follows from the two seeds through splitmix64; no global state.
#ifndef QV_KIT_FINGERSYNTH_H
#define QV_KIT_FINGERSYNTH_H

#include <stdint.h>

#include <vector>

namespace fingersynth {

struct Options {
  double max_shift = 16.0;     // pixels, uniform per axis
  double max_rotation = 6.0;   // degrees, uniform
  double distortion = 1.5;     // pixels, amplitude of the smooth elastic warp
  double noise = 10.0;         // grey levels, standard deviation of pixel noise
  bool vary_pressure = true;   // ridge width, contrast and background change per impression
  bool partial = true;         // the contact area moves and shrinks per impression

  // No pose change, warp, noise or pressure change: the finger's reference impression.
  static Options Reference();
};

// Largest image side Generate accepts; larger or zero sides give an empty vector.
constexpr uint32_t kMaxSide = 4096;

// width * height bytes, row by row, 8-bit grey.
std::vector<uint8_t> Generate(uint64_t finger_seed, uint64_t impression_seed, uint32_t width,
                              uint32_t height, const Options& options = Options());

struct Point {
  double x = 0;
  double y = 0;
};

// Where the finger's minutiae (its spiral points) fall in that impression: image
// coordinates of those inside the contact area and at least `margin` pixels inside both
// the contact area and the image.
std::vector<Point> MinutiaPositions(uint64_t finger_seed, uint64_t impression_seed, uint32_t width,
                                    uint32_t height, const Options& options = Options(),
                                    double margin = 0.0);

}  // namespace fingersynth

#endif
