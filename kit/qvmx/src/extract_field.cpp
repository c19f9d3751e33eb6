// The extractor's first stages: the view at 500 ppi, then per block the ridge orientation
// (the gradient structure tensor, smoothed), its coherence, the finger mask and the ridge
// period (the spacing of the grey profile across the ridges).
#include <math.h>

#include <algorithm>

#include "extract_stages.h"

namespace qvmx {
namespace xt {
namespace {

// Turns raw grey pixels into a plane at the working scale, then into the per-block field that
// ridge filtering is steered by. Resampling is separable: one list of weighted input runs per
// axis, applied to the rows and then to the columns. The field is built in a fixed order, as each
// step reads the one before: gradient sums per block give the finger mask, the mask weights the
// smoothing of the orientation, and the ridge spacing is measured across that orientation, inside
// the mask only. Later steps reuse the same block sums, so the pixels are differentiated once.
struct Span {
  // The weights belong to consecutive inputs starting here and sum to 1 up to rounding, so
  // resampling keeps the grey level.
  int first;
  std::vector<float> weights;
};

// Input pixels covering output pixel i of n (input n_in), with their area weights.
std::vector<Span> Spans(int n, int n_in, double scale) {
  std::vector<Span> spans(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Span& s = spans[static_cast<size_t>(i)];
    if (scale > 1) {  // enlarging: linear interpolation between the two nearest inputs
      // Pixel centres are matched, not corners. At scale 2, output 1 lies at 1.5 / 2 - 0.5 = 0.25
      // and takes 0.75 of input 0 and 0.25 of input 1; output 0 lies at -0.25, where both
      // neighbours clamp to input 0 and one weight of 1 is enough.
      double c = (i + 0.5) / scale - 0.5;
      int c0 = static_cast<int>(floor(c));
      double t = c - c0;
      int a = std::min(std::max(c0, 0), n_in - 1), b = std::min(std::max(c0 + 1, 0), n_in - 1);
      s.first = a;
      if (b == a) {
        s.weights = {1.0f};
      } else {
        s.weights = {static_cast<float>(1 - t), static_cast<float>(t)};
      }
      continue;
    }
    // Shrinking averages by overlap. At scale 0.4, output 1 covers inputs 2.5 to 5, so inputs 2, 3
    // and 4 overlap it by 0.5, 1 and 1, which become 0.2, 0.4 and 0.4 after the division by the
    // total.
    double lo = i / scale, hi = (i + 1) / scale;
    int first = static_cast<int>(floor(lo)), last = std::min(static_cast<int>(ceil(hi)) - 1, n_in - 1);
    first = std::min(first, n_in - 1);
    s.first = first;
    double total = 0;
    for (int k = first; k <= last; ++k) {
      double w = std::min(hi, k + 1.0) - std::max(lo, static_cast<double>(k));
      s.weights.push_back(static_cast<float>(std::max(0.0, w)));
      total += std::max(0.0, w);
    }
    // With no overlap there is nothing to divide by, so the first input is copied alone.
    if (total <= 0) {
      s.weights.assign(1, 1.0f);
      continue;
    }
    for (float& w : s.weights) w = static_cast<float>(w / total);
  }
  return spans;
}

// Coordinates are clamped, so this works on border pixels, where the edge pixel stands in for its
// absent neighbour. The kernel must stay the same as the one written out in EstimateField for
// interior pixels, or border blocks would be measured on another scale.
float Sobel(const Plane& p, int x, int y, bool along_x) {
  auto g = [&](int xx, int yy) {
    xx = std::min(std::max(xx, 0), p.w - 1);
    yy = std::min(std::max(yy, 0), p.h - 1);
    return p.at(xx, yy);
  };
  if (along_x)
    return (g(x + 1, y - 1) + 2 * g(x + 1, y) + g(x + 1, y + 1)) - (g(x - 1, y - 1) + 2 * g(x - 1, y) + g(x - 1, y + 1));
  return (g(x - 1, y + 1) + 2 * g(x, y + 1) + g(x + 1, y + 1)) - (g(x - 1, y - 1) + 2 * g(x, y - 1) + g(x + 1, y - 1));
}

// Keeps the largest 4-connected group of finger blocks and fills the holes in it.
void CleanMask(std::vector<uint8_t>* mask, int bw, int bh) {
  std::vector<int> label(mask->size(), -1), stack;
  int best = -1;
  size_t best_size = 0;
  const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  for (int start = 0, comp = 0; start < bw * bh; ++start) {
    if (!(*mask)[static_cast<size_t>(start)] || label[static_cast<size_t>(start)] >= 0) continue;
    size_t size = 0;
    stack.assign(1, start);
    // Labelled when pushed, not when popped, so a block enters the stack only once.
    label[static_cast<size_t>(start)] = comp;
    while (!stack.empty()) {
      int c = stack.back();
      stack.pop_back();
      ++size;
      for (int k = 0; k < 4; ++k) {
        int x = c % bw + dx[k], y = c / bw + dy[k];
        if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
        int n = y * bw + x;
        if (!(*mask)[static_cast<size_t>(n)] || label[static_cast<size_t>(n)] >= 0) continue;
        label[static_cast<size_t>(n)] = comp;
        stack.push_back(n);
      }
    }
    // The strict comparison lets the first group in scan order win a tie. An empty mask leaves
    // best at -1, and the result is then empty too.
    if (size > best_size) best_size = size, best = comp;
    ++comp;
  }
  for (size_t i = 0; i < mask->size(); ++i) (*mask)[i] = best >= 0 && label[i] == best;
  // Holes: background not reachable from the frame.
  std::vector<uint8_t> outside(mask->size(), 0);
  stack.clear();
  // The flood starts at the empty frame blocks and moves through sides only, so a pocket that
  // meets the outside just at a corner is filled. Smaller groups were erased above, so one lying
  // inside a hole is filled along with it.
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      if ((x == 0 || y == 0 || x == bw - 1 || y == bh - 1) && !(*mask)[static_cast<size_t>(y * bw + x)]) {
        outside[static_cast<size_t>(y * bw + x)] = 1;
        stack.push_back(y * bw + x);
      }
  while (!stack.empty()) {
    int c = stack.back();
    stack.pop_back();
    for (int k = 0; k < 4; ++k) {
      int x = c % bw + dx[k], y = c / bw + dy[k];
      if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
      size_t n = static_cast<size_t>(y * bw + x);
      if ((*mask)[n] || outside[n]) continue;
      outside[n] = 1;
      stack.push_back(static_cast<int>(n));
    }
  }
  for (size_t i = 0; i < mask->size(); ++i) (*mask)[i] = !outside[i];
}

// The ridge period at (cx, cy): grey values sampled across the ridges over 32 pixels, each
// averaged along them; twice the mean spacing of the profile's crossings of its mean.
// 0 when the profile shows no clear ridges.
float PeriodAt(const Plane& img, float cx, float cy, float dx, float dy) {
  constexpr int kAcross = 32, kAlong = 3;
  float prof[kAcross];
  // The ridge direction turned by a quarter; (dx, dy) has to be of unit length for the steps below
  // to be in pixels.
  const float nx = -dy, ny = dx;
  auto sample = [&](float x, float y) {
    // Clamping repeats the edge pixels, so a window reaching over the border, or a partial block
    // whose centre lies outside the image, can still be sampled.
    x = std::min(std::max(x, 0.0f), static_cast<float>(img.w - 1));
    y = std::min(std::max(y, 0.0f), static_cast<float>(img.h - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, img.w - 1), y1 = std::min(y0 + 1, img.h - 1);
    float ax = x - x0, ay = y - y0;
    return (1 - ay) * ((1 - ax) * img.at(x0, y0) + ax * img.at(x1, y0)) + ay * ((1 - ax) * img.at(x0, y1) + ax * img.at(x1, y1));
  };
  float mean = 0, lo = 1e9f, hi = -1e9f;
  for (int t = 0; t < kAcross; ++t) {
    // u runs from -15.5 to 15.5, centred on the point, and each value averages 7 samples from -6
    // to 6 pixels along the ridge.
    float s = 0, u = t - kAcross / 2 + 0.5f;
    for (int k = -kAlong; k <= kAlong; ++k) s += sample(cx + u * nx + 2.0f * k * dx, cy + u * ny + 2.0f * k * dy);
    prof[t] = s / (2 * kAlong + 1);
    mean += prof[t];
  }
  mean /= kAcross;
  for (int t = 0; t < kAcross; ++t) lo = std::min(lo, prof[t]), hi = std::max(hi, prof[t]);
  if (hi - lo < 6) return 0;
  float first = -1, last = -1;
  int crossings = 0;
  for (int t = 1; t < kAcross; ++t) {
    float a = prof[t - 1] - mean, b = prof[t] - mean;
    if ((a < 0) == (b < 0)) continue;
    // Linear position of the crossing: a = -2 and b = 6 put it a quarter of the way from t - 1 to
    // t. The signs differ here, so a - b is not zero.
    float at = t - 1 + a / (a - b);
    if (crossings == 0) first = at;
    last = at;
    ++crossings;
  }
  // Three crossings span one whole period. Crossings at 3.5, 8 and 12.5 give 2 * 9 / 2 = 9 pixels.
  if (crossings < 3) return 0;
  float period = 2 * (last - first) / (crossings - 1);
  return period >= kMinPeriod && period <= kMaxPeriod ? period : 0;
}

// Calls visit(block index, weight) for the blocks within 3 of (bx, by), weighted by a
// Gaussian of 2 blocks.
template <class Visit>
void Around(int bx, int by, int bw, int bh, Visit visit) {
  // The weights are not normalised, and blocks beyond the grid are skipped, so a caller wanting a
  // mean has to sum the weights itself.
  static const double kW[4] = {1.0, 0.8825, 0.6065, 0.3247};  // exp(-d^2 / 8), d = 0..3
  for (int dy = -3; dy <= 3; ++dy) {
    const int y = by + dy;
    if (y < 0 || y >= bh) continue;
    for (int dx = -3; dx <= 3; ++dx) {
      const int x = bx + dx;
      if (x >= 0 && x < bw) visit(static_cast<size_t>(y) * bw + x, kW[abs(dx)] * kW[abs(dy)]);
    }
  }
}

}  // namespace

void Resample(const uint8_t* pixels, int w, int h, double scale, Plane* out) {
  if (fabs(scale - 1) < 1e-3) {
    out->Reset(w, h);
    for (size_t i = 0; i < out->v.size(); ++i) out->v[i] = pixels[i];
    return;
  }
  const int ow = std::max(1, static_cast<int>(lround(w * scale))), oh = std::max(1, static_cast<int>(lround(h * scale)));
  const std::vector<Span> sx = Spans(ow, w, scale), sy = Spans(oh, h, scale);
  // Already at the output width but still with h input rows; the vertical pass below relies on
  // that layout.
  std::vector<float> rows(static_cast<size_t>(ow) * h);  // horizontal pass
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < ow; ++x) {
      const Span& s = sx[static_cast<size_t>(x)];
      float v = 0;
      for (size_t k = 0; k < s.weights.size(); ++k) v += s.weights[k] * pixels[static_cast<size_t>(y) * w + s.first + k];
      rows[static_cast<size_t>(y) * ow + x] = v;
    }
  out->Reset(ow, oh);
  for (int y = 0; y < oh; ++y) {
    const Span& s = sy[static_cast<size_t>(y)];
    for (int x = 0; x < ow; ++x) {
      float v = 0;
      for (size_t k = 0; k < s.weights.size(); ++k) v += s.weights[k] * rows[(s.first + k) * ow + x];
      out->at(x, y) = v;
    }
  }
}

void EstimateField(const Plane& img, Field* f) {
  // Rounded up, so the last column and row of blocks may be partial; count holds the pixels each
  // block really has.
  const int bw = (img.w + kBlock - 1) / kBlock, bh = (img.h + kBlock - 1) / kBlock;
  const size_t nb = static_cast<size_t>(bw) * bh;
  f->bw = bw;
  f->bh = bh;
  std::vector<double> ta(nb, 0), tb(nb, 0), tc(nb, 0);
  std::vector<int> count(nb, 0);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      double gx, gy;
      if (x > 0 && y > 0 && x < img.w - 1 && y < img.h - 1) {
        const float* r1 = &img.v[static_cast<size_t>(y) * img.w + x];
        const float *r0 = r1 - img.w, *r2 = r1 + img.w;
        gx = (r0[1] + 2 * r1[1] + r2[1]) - (r0[-1] + 2 * r1[-1] + r2[-1]);
        gy = (r2[-1] + 2 * r2[0] + r2[1]) - (r0[-1] + 2 * r0[0] + r0[1]);
      } else {
        gx = Sobel(img, x, y, true);
        gy = Sobel(img, x, y, false);
      }
      size_t b = static_cast<size_t>(y / kBlock) * bw + x / kBlock;
      // The gradient with its angle doubled, so the opposite slopes on a ridge's two sides add up
      // instead of cancelling: (3, 4) and (-3, -4) both give (-7, 24), with 25 as the total
      // strength.
      ta[b] += gx * gx - gy * gy;
      tb[b] += 2 * gx * gy;
      tc[b] += gx * gx + gy * gy;
      ++count[b];
    }
  // Finger blocks: strong and ordered gradients. The strength is judged against the
  // image's own strong blocks, so a faint finger on a faint sensor is still found.
  std::vector<float> energy(nb), order(nb);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      double a = 0, b = 0, c = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int x = std::min(std::max(bx + dx, 0), bw - 1), y = std::min(std::max(by + dy, 0), bh - 1);
          size_t i = static_cast<size_t>(y) * bw + x;
          a += ta[i];
          b += tb[i];
          c += tc[i];
        }
      size_t i = static_cast<size_t>(by) * bw + bx;
      // Strength is the root mean square gradient of this block alone, comparable for partial
      // blocks. Order pools 3 x 3 blocks and runs from 0, where directions cancel, to 1, where
      // they all share one axis.
      energy[i] = static_cast<float>(sqrt(tc[i] / std::max(1, count[i])));
      order[i] = c > 0 ? static_cast<float>(sqrt(a * a + b * b) / c) : 0.0f;
    }
  std::vector<float> sorted(energy);
  std::sort(sorted.begin(), sorted.end());
  // The 95th percentile, so a few extreme blocks do not set the level: index 94 of 100. A value of
  // 200 gives a threshold of 50, while 60 would give 15 and is held at 24.
  const float strong = sorted[static_cast<size_t>(0.95 * (nb - 1))];
  const float threshold = std::max(24.0f, 0.25f * strong);
  f->mask.assign(nb, 0);
  for (size_t i = 0; i < nb; ++i) f->mask[i] = energy[i] > threshold && order[i] > 0.15f;
  std::vector<uint8_t> vote(nb);
  for (int pass = 0; pass < 2; ++pass) {
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        int on = 0, all = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int x = bx + dx, y = by + dy;
            if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
            ++all;
            on += f->mask[static_cast<size_t>(y) * bw + x];
          }
        // A strict majority of the blocks that exist: 5 of 9 inside, 3 of 4 in a corner. Votes go
        // to a separate buffer so that a pass does not read its own results.
        vote[static_cast<size_t>(by) * bw + bx] = static_cast<uint8_t>(2 * on > all);
      }
    f->mask.swap(vote);
  }
  CleanMask(&f->mask, bw, bh);

  // Orientation: the tensor smoothed with a Gaussian of 2 blocks over 7 x 7 blocks.
  f->dx.assign(nb, 1.0f);
  f->dy.assign(nb, 0.0f);
  f->coherence.assign(nb, 0.0f);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      double a = 0, b = 0, c = 0;
      Around(bx, by, bw, bh, [&](size_t i, double g) {
        // Blocks off the finger count a tenth: they hardly turn the ridges at its edge, yet blocks
        // outside still get a direction.
        double wgt = g * (f->mask[i] ? 1.0 : 0.1);
        a += wgt * ta[i];
        b += wgt * tb[i];
        c += wgt * tc[i];
      });
      size_t i = static_cast<size_t>(by) * bw + bx;
      double len = sqrt(a * a + b * b);
      f->coherence[i] = c > 0 ? static_cast<float>(len / c) : 0.0f;
      // No dominant direction; the default (1, 0) stays and the division by len is avoided.
      if (len <= 0) continue;
      // Doubled ridge angle = doubled gradient angle + pi; halved without trigonometry.
      double c2 = -a / len, s2 = -b / len;
      // Half-angle formulas with dx kept at or above 0, so dy takes the sign of s2. A gradient
      // along (3, 4) gives c2 = 0.28 and s2 = -0.96, hence (0.8, -0.6), at right angles to it. The
      // max guards the root against rounding below zero.
      f->dx[i] = static_cast<float>(sqrt(std::max(0.0, (1 + c2) / 2)));
      f->dy[i] = static_cast<float>((s2 < 0 ? -1 : 1) * sqrt(std::max(0.0, (1 - c2) / 2)));
    }

  // Ridge period on every second block, then spread: a weighted mean of the measured
  // blocks within 3 blocks, the finger's median where none was measured.
  std::vector<float> raw(nb, 0.0f), found;
  for (int by = 0; by < bh; by += 2)
    for (int bx = 0; bx < bw; bx += 2) {
      size_t i = static_cast<size_t>(by) * bw + bx;
      if (!f->mask[i]) continue;
      raw[i] = PeriodAt(img, (bx + 0.5f) * kBlock, (by + 0.5f) * kBlock, f->dx[i], f->dy[i]);
      if (raw[i] > 0) found.push_back(raw[i]);
    }
  // Used when no block yields a period.
  float median = 9.0f;
  if (!found.empty()) {
    std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
    median = found[found.size() / 2];
  }
  f->period.assign(nb, median);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      // The median joins the mean as one extra measurement of weight 1. With a median of 9 and
      // only the block's own value of 12, the result is (12 + 9) / 2 = 10.5; with no measurement
      // in reach it is the median itself.
      double s = 0, wsum = 0;
      Around(bx, by, bw, bh, [&](size_t i, double g) {
        // Zero marks a block that was skipped or showed no clear ridges, and must not pull the
        // mean down.
        if (raw[i] <= 0) return;
        s += g * raw[i];
        wsum += g;
      });
      // Few measurements nearby lean on the median.
      f->period[static_cast<size_t>(by) * bw + bx] = static_cast<float>((s + 1.0 * median) / (wsum + 1.0));
    }
}

}  // namespace xt
}  // namespace qvmx
