// Contextual filtering in each block's ridge frame. Per block the orientation and period
// are fixed, so the sample offsets and their bilinear weights are worked out once per block
// and every pixel of it is a run of multiply-adds over them.
#include <math.h>

#include <algorithm>

#include "extract_stages.h"

namespace qvmx {
namespace xt {
namespace {

constexpr int kPad = 12;          // replicated frame: no tap reaches past it
constexpr float kAlongSigma = 4;  // pixels
constexpr int kAlongTaps = 4;     // each side, 2 pixels apart

struct Tap {
  int offset;
  float w00, w10, w01, w11;
};

// Taps sampling at t * (ux, uy) for the given weights (t = index * step - centre).
void MakeTaps(float ux, float uy, const float* weights, int n, float step, int stride, std::vector<Tap>* taps) {
  taps->clear();
  const int half = n / 2;
  for (int i = 0; i < n; ++i) {
    if (weights[i] == 0) continue;
    float t = (i - half) * step, ox = t * ux, oy = t * uy;
    int ix = static_cast<int>(floorf(ox)), iy = static_cast<int>(floorf(oy));
    float fx = ox - ix, fy = oy - iy, g = weights[i];
    taps->push_back(Tap{iy * stride + ix, (1 - fx) * (1 - fy) * g, fx * (1 - fy) * g, (1 - fx) * fy * g, fx * fy * g});
  }
}

void Padded(const Plane& in, int pad, std::vector<float>* out) {
  const int pw = in.w + 2 * pad, ph = in.h + 2 * pad;
  out->resize(static_cast<size_t>(pw) * ph);
  for (int y = 0; y < ph; ++y) {
    int sy = std::min(std::max(y - pad, 0), in.h - 1);
    for (int x = 0; x < pw; ++x) {
      int sx = std::min(std::max(x - pad, 0), in.w - 1);
      (*out)[static_cast<size_t>(y) * pw + x] = in.at(sx, sy);
    }
  }
}

// One pass over the active blocks: out(x, y) = sum of the block's taps around (x, y).
template <class TapsFor>
void Pass(const std::vector<float>& src, int w, int h, const Field& f, const std::vector<uint8_t>& active,
          TapsFor taps_for, Plane* out) {
  const int stride = w + 2 * kPad;
  std::vector<Tap> taps;
  out->Reset(w, h);
  for (int by = 0; by < f.bh; ++by)
    for (int bx = 0; bx < f.bw; ++bx) {
      size_t b = static_cast<size_t>(by) * f.bw + bx;
      if (!active[b]) continue;
      taps_for(b, stride, &taps);
      const int x0 = bx * kBlock, y0 = by * kBlock;
      const int x1 = std::min(x0 + kBlock, w), y1 = std::min(y0 + kBlock, h);
      for (int y = y0; y < y1; ++y) {
        const float* row = &src[static_cast<size_t>(y + kPad) * stride + kPad];
        for (int x = x0; x < x1; ++x) {
          const float* p = row + x;
          float s = 0;
          for (const Tap& t : taps) {
            const float* q = p + t.offset;
            s += t.w00 * q[0] + t.w10 * q[1] + t.w01 * q[stride] + t.w11 * q[stride + 1];
          }
          out->at(x, y) = s;
        }
      }
    }
}

}  // namespace

void Enhance(const Plane& img, const Field& f, Plane* out, std::vector<float>* clarity) {
  const int w = img.w, h = img.h;
  const size_t nb = static_cast<size_t>(f.bw) * f.bh;
  // Blocks filtered: the finger and one block around it, so the smoothing along the
  // ridges has filtered neighbours at the finger's edge.
  std::vector<uint8_t> active(nb, 0);
  for (int by = 0; by < f.bh; ++by)
    for (int bx = 0; bx < f.bw; ++bx) {
      bool any = false;
      for (int dy = -1; dy <= 1 && !any; ++dy)
        for (int dx = -1; dx <= 1 && !any; ++dx) {
          int x = bx + dx, y = by + dy;
          any = x >= 0 && y >= 0 && x < f.bw && y < f.bh && f.mask[static_cast<size_t>(y) * f.bw + x];
        }
      active[static_cast<size_t>(by) * f.bw + bx] = any;
    }
  std::vector<float> src;
  Padded(img, kPad, &src);
  Plane across;
  Pass(src, w, h, f, active,
       [&](size_t b, int stride, std::vector<Tap>* taps) {
         // An even Gabor profile across the ridges, made zero-mean so the grey level and
         // its slow changes give no response.
         const float p = std::min(std::max(f.period[b], kMinPeriod), kMaxPeriod);
         const float sigma = 0.45f * p;
         const int radius = std::min(kPad - 2, static_cast<int>(ceilf(2 * sigma)));
         float wts[2 * kPad + 1], env[2 * kPad + 1], sum = 0, esum = 0;
         const int n = 2 * radius + 1;
         for (int i = 0; i < n; ++i) {
           float t = static_cast<float>(i - radius);
           env[i] = expf(-t * t / (2 * sigma * sigma));
           wts[i] = env[i] * cosf(6.2831853f * t / p);
           sum += wts[i];
           esum += env[i];
         }
         float norm = 0;
         for (int i = 0; i < n; ++i) {
           wts[i] -= sum / esum * env[i];
           norm += fabsf(wts[i]);
         }
         for (int i = 0; i < n; ++i) wts[i] /= norm;
         MakeTaps(-f.dy[b], f.dx[b], wts, n, 1.0f, stride, taps);
       },
       &across);
  Padded(across, kPad, &src);
  float along[2 * kAlongTaps + 1], asum = 0;
  for (int i = 0; i <= 2 * kAlongTaps; ++i) {
    float t = 2.0f * (i - kAlongTaps);
    asum += along[i] = expf(-t * t / (2 * kAlongSigma * kAlongSigma));
  }
  for (float& a : along) a /= asum;
  Pass(src, w, h, f, active,
       [&](size_t b, int stride, std::vector<Tap>* taps) {
         MakeTaps(f.dx[b], f.dy[b], along, 2 * kAlongTaps + 1, 2.0f, stride, taps);
       },
       out);
  // Off the finger nothing is a ridge.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!f.finger(x, y)) out->at(x, y) = 0;
  // Clarity: each block's mean response amplitude against the finger's median.
  clarity->assign(nb, 0.0f);
  std::vector<float> amp;
  for (int by = 0; by < f.bh; ++by)
    for (int bx = 0; bx < f.bw; ++bx) {
      size_t b = static_cast<size_t>(by) * f.bw + bx;
      if (!f.mask[b]) continue;
      float s = 0;
      int n = 0;
      for (int y = by * kBlock; y < std::min((by + 1) * kBlock, h); ++y)
        for (int x = bx * kBlock; x < std::min((bx + 1) * kBlock, w); ++x, ++n) s += fabsf(out->at(x, y));
      (*clarity)[b] = n ? s / n : 0;
      amp.push_back((*clarity)[b]);
    }
  if (amp.empty()) return;
  std::nth_element(amp.begin(), amp.begin() + amp.size() / 2, amp.end());
  const float median = std::max(amp[amp.size() / 2], 1e-6f);
  for (float& c : *clarity) c /= median;
}

}  // namespace xt
}  // namespace qvmx
