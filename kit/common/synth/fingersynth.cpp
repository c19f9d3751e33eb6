#include "fingersynth.h"

#include <math.h>

#include <algorithm>

namespace fingersynth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  // Roughly normal, mean 0, deviation 1 (sum of four uniforms).
  double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508; }

 private:
  uint64_t s_;
};

uint64_t Mix(uint64_t a, uint64_t b) {
  Rng r(a * 0xD1B54A32D192ED03ull ^ (b + 0x8CB92BA72F3D8DD7ull));
  r.Next();
  return r.Next();
}

struct Wave {
  double kx, ky, amp, phase;
};

// What makes a finger itself: ridge flow, period and minutiae, in the finger frame.
struct Finger {
  int pattern = 0;  // 0 whorl, 1 loop-like, 2 arch
  double period = 9.5;
  double phi0 = 0;
  double cx = 0, cy = 0;       // pattern centre
  double ux = 1, uy = 0;       // ellipse axis of whorl and loop patterns
  double squeeze = 1;          // ellipse ratio
  double tilt = 0;             // loop: weight of the linear term
  double dx = 0, dy = 1;       // linear term direction (loop tilt, arch ramp)
  double hump = 0, sigma = 1;  // arch
  Wave waves[3];
  double rx = 135, ry = 180;   // contact ellipse half-axes
  std::vector<Point> z;        // spiral points
  std::vector<int> s;          // their polarities
};

Finger MakeFinger(uint64_t seed) {
  Rng r(Mix(seed, 0x46494E47ull));
  Finger f;
  f.pattern = static_cast<int>(r.Next() % 3);
  f.period = r.Range(8.5, 10.5);
  f.phi0 = r.Range(0, 2 * kPi);
  f.cx = r.Range(-40, 40);
  f.cy = r.Range(-50, 30);
  double a = r.Range(0, kPi);
  f.ux = cos(a);
  f.uy = sin(a);
  f.squeeze = r.Range(0.75, 1.25);
  double d = r.Range(-kPi, kPi);
  if (f.pattern == 2) d = kPi / 2 + r.Range(-0.35, 0.35);  // arch ramps run top to bottom
  f.dx = cos(d);
  f.dy = sin(d);
  f.tilt = f.pattern == 1 ? r.Range(0.15, 0.3) : r.Range(0, 0.08);
  f.hump = r.Range(20, 60);
  f.sigma = r.Range(60, 120);
  for (Wave& w : f.waves) {
    double len = r.Range(120, 400), dir = r.Range(0, 2 * kPi);
    w.kx = 2 * kPi / len * cos(dir);
    w.ky = 2 * kPi / len * sin(dir);
    w.amp = 0.15 * len / (2 * kPi) * r.Range(0.3, 1.0);  // slope at most 0.15
    w.phase = r.Range(0, 2 * kPi);
  }
  f.rx = r.Range(120, 150);
  f.ry = r.Range(160, 200);

  // Minutiae: spread over the contact area with a minimum spacing, polarities balanced.
  int n = 2 * static_cast<int>(r.Range(19, 29));
  const double min_d2 = 18.0 * 18.0;
  for (int tries = 0; static_cast<int>(f.z.size()) < n && tries < 4000; ++tries) {
    double t = r.Range(0, 2 * kPi), q = sqrt(r.Uniform()) * 0.95;
    Point p{q * f.rx * cos(t), q * f.ry * sin(t)};
    bool ok = true;
    for (const Point& o : f.z)
      if ((o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y) < min_d2) ok = false;
    if (ok) f.z.push_back(p);
  }
  if (f.z.size() % 2) f.z.pop_back();
  for (size_t i = 0; i < f.z.size(); ++i) f.s.push_back(i % 2 ? -1 : 1);
  for (size_t i = f.s.size(); i > 1; --i) std::swap(f.s[i - 1], f.s[r.Next() % i]);
  return f;
}

// The smooth part of the phase, in ridge units.
double Flow(const Finger& f, double x, double y) {
  double g;
  if (f.pattern == 2) {
    double ex = x - f.cx, ey = y - f.cy;
    g = x * f.dx + y * f.dy + f.hump * exp(-(ex * ex + ey * ey) / (2 * f.sigma * f.sigma));
  } else {
    double ex = x - f.cx, ey = y - f.cy;
    double a = ex * f.ux + ey * f.uy, b = (-ex * f.uy + ey * f.ux) * f.squeeze;
    g = sqrt(a * a + b * b) + f.tilt * (x * f.dx + y * f.dy);
  }
  for (const Wave& w : f.waves) g += w.amp * sin(w.kx * x + w.ky * y + w.phase);
  return g;
}

// One impression's pose, warp, contact area and pressure.
struct Impression {
  double cos_t = 1, sin_t = 0;
  double sx = 0, sy = 0;
  Wave warp[2];
  double ox = 0, oy = 0, scale = 1;  // contact ellipse offset and size
  double gamma = 1, amp = 150, background = 215;
  double noise = 0;
  uint64_t noise_seed = 0;
};

Impression MakeImpression(uint64_t finger_seed, uint64_t impression_seed, const Options& o) {
  Rng r(Mix(Mix(finger_seed, 0x494D5052ull), impression_seed));
  Impression im;
  double t = r.Range(-1, 1) * o.max_rotation * kPi / 180;
  im.cos_t = cos(t);
  im.sin_t = sin(t);
  im.sx = r.Range(-1, 1) * o.max_shift;
  im.sy = r.Range(-1, 1) * o.max_shift;
  for (Wave& w : im.warp) {
    double len = r.Range(200, 400), dir = r.Range(0, 2 * kPi);
    w.kx = 2 * kPi / len * cos(dir);
    w.ky = 2 * kPi / len * sin(dir);
    w.amp = o.distortion * r.Range(0.5, 1.0);
    w.phase = r.Range(0, 2 * kPi);
  }
  double ox = r.Range(-12, 12), oy = r.Range(-12, 12), sc = r.Range(0.88, 1.0);
  if (o.partial) {
    im.ox = ox;
    im.oy = oy;
    im.scale = sc;
  }
  double gamma = exp(r.Range(-0.45, 0.45)), amp = r.Range(120, 190), bg = r.Range(195, 235);
  if (o.vary_pressure) {
    im.gamma = gamma;
    im.amp = amp;
    im.background = bg;
  }
  im.noise = o.noise;
  im.noise_seed = r.Next();
  return im;
}

// Image point (relative to the image centre) to finger frame.
void ToFinger(const Impression& im, double qx, double qy, double* x, double* y) {
  qx -= im.sx;
  qy -= im.sy;
  double px = im.cos_t * qx + im.sin_t * qy, py = -im.sin_t * qx + im.cos_t * qy;
  double wx = 0, wy = 0;
  for (const Wave& w : im.warp) {
    double a = w.kx * px + w.ky * py + w.phase;
    wx += w.amp * sin(a);
    wy += w.amp * cos(a);
  }
  *x = px + wx;
  *y = py + wy;
}

// 1 inside the contact area, 0 outside, with an 8-pixel soft edge.
double Contact(const Finger& f, const Impression& im, double x, double y, double margin = 0) {
  double ex = (x - im.ox) / (f.rx * im.scale), ey = (y - im.oy) / (f.ry * im.scale);
  double r = sqrt(ex * ex + ey * ey);
  double edge = (1 - r) * std::min(f.rx, f.ry) * im.scale - margin;  // pixels inside
  if (edge <= 0) return 0;
  return edge >= 8 ? 1 : edge / 8;
}

bool SizeOk(uint32_t w, uint32_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide; }

}  // namespace

Options Options::Reference() {
  Options o;
  o.max_shift = 0;
  o.max_rotation = 0;
  o.distortion = 0;
  o.noise = 0;
  o.vary_pressure = false;
  o.partial = false;
  return o;
}

std::vector<uint8_t> Generate(uint64_t finger_seed, uint64_t impression_seed, uint32_t width,
                              uint32_t height, const Options& options) {
  if (!SizeOk(width, height)) return {};
  const Finger f = MakeFinger(finger_seed);
  const Impression im = MakeImpression(finger_seed, impression_seed, options);
  Rng noise(im.noise_seed);
  const double inv = 1.0 / 128;  // keeps the product of up to 60 factors in range
  const size_t n = f.z.size();
  // Pose, warp and ridge flow are smooth: computed on a 4-pixel grid and interpolated,
  // except near a whorl or loop centre, where the flow has its tip.
  const uint32_t step = 4, gw = width / step + 2, gh = height / step + 2;
  std::vector<double> gx(static_cast<size_t>(gw) * gh), gy(gx.size()), gc(gx.size());
  for (uint32_t j = 0; j < gh; ++j)
    for (uint32_t i = 0; i < gw; ++i) {
      size_t k = static_cast<size_t>(j) * gw + i;
      ToFinger(im, i * step + 0.5 - width / 2.0, j * step + 0.5 - height / 2.0, &gx[k], &gy[k]);
      gc[k] = 2 * kPi * Flow(f, gx[k], gy[k]) / f.period + f.phi0;
    }
  // Ridge profile with the impression's gamma, tabulated.
  double profile[1025];
  for (int i = 0; i <= 1024; ++i) profile[i] = pow(i / 1024.0, im.gamma);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (uint32_t v = 0; v < height; ++v) {
    const uint32_t j = v / step;
    const double ty = (v % step) / static_cast<double>(step);
    for (uint32_t u = 0; u < width; ++u) {
      const uint32_t i = u / step;
      const double tx = (u % step) / static_cast<double>(step);
      const size_t k00 = static_cast<size_t>(j) * gw + i, k01 = k00 + 1, k10 = k00 + gw, k11 = k10 + 1;
      auto lerp = [&](const std::vector<double>& g) {
        return (1 - ty) * ((1 - tx) * g[k00] + tx * g[k01]) + ty * ((1 - tx) * g[k10] + tx * g[k11]);
      };
      double x = lerp(gx), y = lerp(gy);
      double level = im.background + 20;  // off the finger: lighter, unprinted
      double m = Contact(f, im, x, y);
      if (m > 0) {
        double re = 1, imag = 0;
        for (size_t q = 0; q < n; ++q) {
          double a = (x - f.z[q].x) * inv, b = (y - f.z[q].y) * f.s[q] * inv;
          double nr = re * a - imag * b;
          imag = re * b + imag * a;
          re = nr;
        }
        double ex = x - f.cx, ey = y - f.cy;
        double c = f.pattern != 2 && ex * ex + ey * ey < 256 ? 2 * kPi * Flow(f, x, y) / f.period + f.phi0 : lerp(gc);
        double mag = sqrt(re * re + imag * imag);
        double cs = mag > 0 ? (cos(c) * re - sin(c) * imag) / mag : 1;
        double ridge = profile[static_cast<int>((0.5 + 0.5 * cs) * 1024 + 0.5)];
        level = im.background + 20 * (1 - m) - im.amp * m * ridge;
      }
      if (im.noise > 0) level += im.noise * noise.Normal();
      out[static_cast<size_t>(v) * width + u] =
          static_cast<uint8_t>(std::min(255.0, std::max(0.0, level + 0.5)));
    }
  }
  return out;
}

std::vector<Point> MinutiaPositions(uint64_t finger_seed, uint64_t impression_seed, uint32_t width,
                                    uint32_t height, const Options& options, double margin) {
  std::vector<Point> out;
  if (!SizeOk(width, height)) return out;
  const Finger f = MakeFinger(finger_seed);
  const Impression im = MakeImpression(finger_seed, impression_seed, options);
  for (const Point& z : f.z) {
    // Invert ToFinger: undo the warp by fixed-point steps, then the pose.
    double px = z.x, py = z.y;
    for (int k = 0; k < 4; ++k) {
      double wx = 0, wy = 0;
      for (const Wave& w : im.warp) {
        double a = w.kx * px + w.ky * py + w.phase;
        wx += w.amp * sin(a);
        wy += w.amp * cos(a);
      }
      px = z.x - wx;
      py = z.y - wy;
    }
    double qx = im.cos_t * px - im.sin_t * py + im.sx, qy = im.sin_t * px + im.cos_t * py + im.sy;
    Point p{qx + width / 2.0, qy + height / 2.0};
    if (Contact(f, im, z.x, z.y, margin - 8) < 1) continue;  // at least margin inside
    if (p.x < margin || p.y < margin || p.x > width - margin || p.y > height - margin) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace fingersynth
