// Minutiae extraction from an 8-bit grey view (ridges dark), tuned for 500 ppi:
//
//  1. Smooth with a 3x3 binomial filter.
//  2. Blocks of 16x16: grey-level deviation and the structure tensor of Sobel gradients;
//     a block is finger (foreground) when its deviation exceeds max(8, 0.3 * the largest);
//     the mask is cleaned by a neighbour vote.
//  3. Ridge orientation: the doubled-angle tensor averaged over 3x3 blocks, interpolated
//     to pixels; its coherence is the local ridge clarity (0..1).
//  4. Each pixel is averaged with 8 samples along the ridge direction (closes small gaps,
//     keeps the across-ridge profile), then binarised against the 15x15 local mean.
//  5. Ridge specks and valley holes smaller than a few ridge widths are removed; the ridges
//     are thinned (Zhang-Suen) to one-pixel lines.
//  6. Crossing number on the lines: 1 is a ridge ending, 3 a bifurcation.
//  7. Pruning: an ending whose line meets a fork or stops within a spur length is dropped
//     (with that fork); minutiae closer to each other than a pair distance are dropped in
//     pairs (broken ridges, bridges, holes); minutiae near the image edge or the finger's
//     outline are dropped.
//  8. Angle: the ridge orientation at the minutia, turned to point along the gap of the "Y"
//     the minutia stands in: into the ridge for an ending (the valleys either side of it
//     meet ahead of it), away from the stem for a fork (along the valley between its two
//     branches). Both kinds point the same way along the flow, so a ridge ending that a
//     firmer press turns into a fork keeps its direction. The line is followed ~10 px.
//  9. Minutia quality: 100 * coherence; view quality: 100 * mean coherence of the finger.
//     At most kMaxMinutiaePerView minutiae are kept, the best quality first.
// Engine 1 prunes harder: longer spurs, larger pair distance and outline margin.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "templates.h"

namespace qvmx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 16;

std::atomic<uint32_t> g_engine{kEngineDefault};

struct Tuning {
  int spur;         // pixels of line an ending needs before a fork or a stop
  double pair;      // minutiae closer than this are dropped in pairs
  int margin;       // distance from the image edge and the finger's outline
  int min_speck;    // ridge or hole components smaller than this are removed
};

Tuning TuningFor(uint32_t engine) {
  if (engine == kEngineStrict) return Tuning{16, 12.0, 20, 40};
  return Tuning{10, 8.0, 14, 24};
}

struct Grid {
  int w, h;
  std::vector<uint8_t> a;
  Grid(int w_, int h_) : w(w_), h(h_), a(static_cast<size_t>(w_) * h_, 0) {}
  uint8_t& at(int x, int y) { return a[static_cast<size_t>(y) * w + x]; }
  uint8_t get(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : a[static_cast<size_t>(y) * w + x];
  }
};

const int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};  // N, NE, E, SE, S, SW, W, NW (clockwise)
const int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int CrossingNumber(const Grid& g, int x, int y) {
  int t = 0;
  for (int i = 0; i < 8; ++i) t += g.get(x + kDx[i], y + kDy[i]) != g.get(x + kDx[(i + 1) % 8], y + kDy[(i + 1) % 8]);
  return t / 2;
}

// Removes 8-connected components of `value` smaller than min_size (setting them to 1 - value).
void RemoveSmall(Grid* g, uint8_t value, int min_size) {
  std::vector<uint8_t> seen(g->a.size(), 0);
  std::vector<int> stack, comp;
  for (int y = 0; y < g->h; ++y) {
    for (int x = 0; x < g->w; ++x) {
      size_t i = static_cast<size_t>(y) * g->w + x;
      if (seen[i] || g->a[i] != value) continue;
      comp.clear();
      stack.assign(1, static_cast<int>(i));
      seen[i] = 1;
      bool big = false;
      while (!stack.empty()) {
        int c = stack.back();
        stack.pop_back();
        if (!big) comp.push_back(c);
        if (static_cast<int>(comp.size()) >= min_size) big = true;
        int cx = c % g->w, cy = c / g->w;
        for (int k = 0; k < 8; ++k) {
          int nx = cx + kDx[k], ny = cy + kDy[k];
          if (nx < 0 || ny < 0 || nx >= g->w || ny >= g->h) continue;
          size_t n = static_cast<size_t>(ny) * g->w + nx;
          if (seen[n] || g->a[n] != value) continue;
          seen[n] = 1;
          stack.push_back(static_cast<int>(n));
        }
      }
      if (!big)
        for (int c : comp) g->a[c] = static_cast<uint8_t>(1 - value);
    }
  }
}

void Thin(Grid* g) {
  std::vector<int> on, keep;
  for (int y = 1; y < g->h - 1; ++y)
    for (int x = 1; x < g->w - 1; ++x)
      if (g->at(x, y)) on.push_back(y * g->w + x);
  for (int y = 0; y < g->h; ++y)  // the frame takes no part
    for (int x = 0; x < g->w; ++x)
      if (x == 0 || y == 0 || x == g->w - 1 || y == g->h - 1) g->at(x, y) = 0;
  std::vector<int> kill;
  for (bool changed = true; changed;) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      kill.clear();
      for (int i : on) {
        int x = i % g->w, y = i / g->w;
        int p[8], b = 0;
        for (int k = 0; k < 8; ++k) b += p[k] = g->a[static_cast<size_t>(i + kDy[k] * g->w + kDx[k])];
        if (b < 2 || b > 6) continue;
        int a = 0;
        for (int k = 0; k < 8; ++k) a += !p[k] && p[(k + 1) % 8];
        if (a != 1) continue;
        // p[0] N, p[2] E, p[4] S, p[6] W
        if (pass == 0 ? (p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])
                      : (p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))
          continue;
        (void)x, (void)y;
        kill.push_back(i);
      }
      for (int i : kill) g->a[i] = 0;
      if (!kill.empty()) {
        changed = true;
        keep.clear();
        for (int i : on)
          if (g->a[i]) keep.push_back(i);
        on.swap(keep);
      }
    }
  }
}

struct Candidate {
  int x, y;
  uint8_t type;
  double angle = 0;  // radians
  double quality = 0;
  bool dead = false;
};

// Follows the line from (x, y) by breadth-first search over line pixels, never entering
// `blocked`, up to `depth` steps. Reports the farthest pixel reached, its depth and
// whether a fork pixel was met on the way.
struct Walk {
  int x, y, depth;
  bool fork;
  int fork_x, fork_y;
};
Walk Follow(const Grid& skel, int sx, int sy, const std::vector<std::pair<int, int>>& blocked, int depth) {
  std::vector<std::pair<int, int>> seen(blocked);
  std::vector<std::pair<int, int>> frontier{{sx, sy}}, next;
  seen.push_back({sx, sy});
  Walk w{sx, sy, 0, false, 0, 0};
  for (int d = 1; d <= depth && !frontier.empty(); ++d) {
    next.clear();
    for (auto [fx, fy] : frontier) {
      for (int k = 0; k < 8; ++k) {
        int nx = fx + kDx[k], ny = fy + kDy[k];
        if (!skel.get(nx, ny)) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(nx, ny)) != seen.end()) continue;
        seen.push_back({nx, ny});
        next.push_back({nx, ny});
      }
    }
    if (next.empty()) break;
    for (auto [nx, ny] : next) {
      if (!w.fork && CrossingNumber(skel, nx, ny) >= 3) {
        w.fork = true;
        w.fork_x = nx;
        w.fork_y = ny;
      }
    }
    frontier.swap(next);
    w.x = frontier[0].first;
    w.y = frontier[0].second;
    w.depth = d;
    if (w.fork) break;
  }
  return w;
}

double AngleDiff(double a, double b) {
  double d = fmod(fabs(a - b), 2 * kPi);
  return d > kPi ? 2 * kPi - d : d;
}

}  // namespace

uint32_t CurrentEngine() { return g_engine.load(); }
void SetEngine(uint32_t engine) { g_engine.store(engine); }

int32_t ExtractMinutiae(const GrayView& view, uint32_t engine, std::vector<Minutia>* minutiae, uint8_t* quality) {
  if (!view.pixels || !minutiae || !quality) return QVMX_E_INVALID_PARAMETER;
  if (view.width < kMinExtractSide || view.height < kMinExtractSide || view.width > kMaxExtractSide || view.height > kMaxExtractSide)
    return QVMX_E_INVALID_PARAMETER;
  const Tuning tune = TuningFor(engine);
  const int w = static_cast<int>(view.width), h = static_cast<int>(view.height);
  const size_t n = static_cast<size_t>(w) * h;
  auto idx = [w](int x, int y) { return static_cast<size_t>(y) * w + x; };
  auto px = [&](int x, int y) {
    x = std::min(std::max(x, 0), w - 1);
    y = std::min(std::max(y, 0), h - 1);
    return static_cast<float>(view.pixels[idx(x, y)]);
  };

  // 1. Smoothing, on a copy with a replicated 1-pixel border so no access needs a clamp.
  const int pw = w + 2;
  std::vector<float> pad(static_cast<size_t>(pw) * (h + 2));
  for (int y = -1; y <= h; ++y)
    for (int x = -1; x <= w; ++x) pad[static_cast<size_t>(y + 1) * pw + x + 1] = px(x, y);
  std::vector<float> img(n), spad(pad.size());
  for (int y = 0; y < h; ++y) {
    const float* r0 = &pad[static_cast<size_t>(y) * pw + 1];
    const float* r1 = r0 + pw;
    const float* r2 = r1 + pw;
    for (int x = 0; x < w; ++x)
      img[idx(x, y)] = (4 * r1[x] + 2 * (r1[x - 1] + r1[x + 1] + r0[x] + r2[x]) + r0[x - 1] + r0[x + 1] + r2[x - 1] +
                        r2[x + 1]) / 16.0f;
  }
  for (int y = -1; y <= h; ++y)
    for (int x = -1; x <= w; ++x)
      spad[static_cast<size_t>(y + 1) * pw + x + 1] =
          img[idx(std::min(std::max(x, 0), w - 1), std::min(std::max(y, 0), h - 1))];
  pad = std::vector<float>();
  auto im = [&](int x, int y) { return spad[static_cast<size_t>(y + 1) * pw + x + 1]; };

  // 2. Blocks: deviation and gradient tensor.
  const int bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
  std::vector<double> dev(bw * bh), gxx(bw * bh), gxy(bw * bh), gss(bw * bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double s = 0, s2 = 0, a = 0, b = 0, c = 0;
      int cnt = 0;
      for (int y = by * kBlock; y < std::min(h, (by + 1) * kBlock); ++y) {
        for (int x = bx * kBlock; x < std::min(w, (bx + 1) * kBlock); ++x) {
          double v = img[idx(x, y)];
          s += v;
          s2 += v * v;
          ++cnt;
          double gx = (im(x + 1, y - 1) + 2 * im(x + 1, y) + im(x + 1, y + 1)) -
                      (im(x - 1, y - 1) + 2 * im(x - 1, y) + im(x - 1, y + 1));
          double gy = (im(x - 1, y + 1) + 2 * im(x, y + 1) + im(x + 1, y + 1)) -
                      (im(x - 1, y - 1) + 2 * im(x, y - 1) + im(x + 1, y - 1));
          a += gx * gx - gy * gy;
          b += 2 * gx * gy;
          c += gx * gx + gy * gy;
        }
      }
      int i = by * bw + bx;
      double mean = s / cnt;
      dev[i] = sqrt(std::max(0.0, s2 / cnt - mean * mean));
      gxx[i] = a;
      gxy[i] = b;
      gss[i] = c;
    }
  }
  spad = std::vector<float>();
  double max_dev = *std::max_element(dev.begin(), dev.end());
  double dev_threshold = std::max(8.0, 0.3 * max_dev);
  std::vector<uint8_t> fg(bw * bh), fg2(bw * bh);
  for (int i = 0; i < bw * bh; ++i) fg[i] = dev[i] > dev_threshold;
  for (int pass = 0; pass < 2; ++pass) {
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        int on = 0;
        for (int k = 0; k < 8; ++k) {
          int x = bx + kDx[k], y = by + kDy[k];
          on += x >= 0 && y >= 0 && x < bw && y < bh && fg[y * bw + x];
        }
        uint8_t f = fg[by * bw + bx];
        fg2[by * bw + bx] = f ? on >= 3 : on >= 6;
      }
    }
    fg.swap(fg2);
  }

  // 3. Orientation (doubled angle) and coherence, averaged over 3x3 blocks.
  std::vector<double> oc(bw * bh), os(bw * bh), coh(bw * bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double a = 0, b = 0, c = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int x = std::min(std::max(bx + dx, 0), bw - 1), y = std::min(std::max(by + dy, 0), bh - 1);
          a += gxx[y * bw + x];
          b += gxy[y * bw + x];
          c += gss[y * bw + x];
        }
      int i = by * bw + bx;
      oc[i] = a;
      os[i] = b;
      coh[i] = c > 0 ? sqrt(a * a + b * b) / c : 0;
    }
  }
  // Ridge direction per pixel: perpendicular to the mean gradient.
  std::vector<float> rdx(n), rdy(n);
  for (int y = 0; y < h; ++y) {
    double fy = (y + 0.5) / kBlock - 0.5;
    int y0 = std::min(std::max(static_cast<int>(floor(fy)), 0), bh - 1), y1 = std::min(y0 + 1, bh - 1);
    double ty = std::min(std::max(fy - y0, 0.0), 1.0);
    for (int x = 0; x < w; ++x) {
      double fx = (x + 0.5) / kBlock - 0.5;
      int x0 = std::min(std::max(static_cast<int>(floor(fx)), 0), bw - 1), x1 = std::min(x0 + 1, bw - 1);
      double tx = std::min(std::max(fx - x0, 0.0), 1.0);
      auto lerp = [&](const std::vector<double>& v) {
        return (1 - ty) * ((1 - tx) * v[y0 * bw + x0] + tx * v[y0 * bw + x1]) +
               ty * ((1 - tx) * v[y1 * bw + x0] + tx * v[y1 * bw + x1]);
      };
      // Doubled ridge angle = doubled gradient angle + pi; halve it without trigonometry.
      double c2 = -lerp(oc), s2 = -lerp(os), len = sqrt(c2 * c2 + s2 * s2);
      if (len > 0) c2 /= len, s2 /= len;
      else c2 = 1, s2 = 0;
      rdx[idx(x, y)] = static_cast<float>(sqrt(std::max(0.0, (1 + c2) / 2)));
      rdy[idx(x, y)] = static_cast<float>((s2 < 0 ? -1 : 1) * sqrt(std::max(0.0, (1 - c2) / 2)));
    }
  }
  auto finger = [&](int x, int y) { return fg[(y / kBlock) * bw + x / kBlock] != 0; };

  // 4. Smoothing along the ridges, then binarisation against the local mean.
  auto sample = [&](float x, float y) {
    x = std::min(std::max(x, 0.0f), static_cast<float>(w - 1));
    y = std::min(std::max(y, 0.0f), static_cast<float>(h - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    float ax = x - x0, ay = y - y0;
    return (1 - ay) * ((1 - ax) * img[idx(x0, y0)] + ax * img[idx(x1, y0)]) +
           ay * ((1 - ax) * img[idx(x0, y1)] + ax * img[idx(x1, y1)]);
  };
  std::vector<float> enh(n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0, dx = rdx[idx(x, y)], dy = rdy[idx(x, y)];
      if (x >= 5 && y >= 5 && x < w - 6 && y < h - 6) {
        for (int k = -4; k <= 4; ++k) {  // inside: no clamping needed
          float sx = x + k * dx, sy = y + k * dy;
          int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
          float ax = sx - x0, ay = sy - y0;
          const float* p = &img[idx(x0, y0)];
          s += (1 - ay) * ((1 - ax) * p[0] + ax * p[1]) + ay * ((1 - ax) * p[w] + ax * p[w + 1]);
        }
      } else {
        for (int k = -4; k <= 4; ++k) s += sample(x + k * dx, y + k * dy);
      }
      enh[idx(x, y)] = s / 9;
    }
  std::vector<double> integral(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      integral[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = enh[idx(x, y)] + integral[static_cast<size_t>(y) * (w + 1) + x + 1] +
                                                                integral[static_cast<size_t>(y + 1) * (w + 1) + x] -
                                                                integral[static_cast<size_t>(y) * (w + 1) + x];
  auto box = [&](int x0, int y0, int x1, int y1) {  // inclusive-exclusive, clamped
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    double s = integral[static_cast<size_t>(y1) * (w + 1) + x1] - integral[static_cast<size_t>(y0) * (w + 1) + x1] -
               integral[static_cast<size_t>(y1) * (w + 1) + x0] + integral[static_cast<size_t>(y0) * (w + 1) + x0];
    return s / ((x1 - x0) * (y1 - y0));
  };
  Grid bin(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bin.at(x, y) = finger(x, y) && enh[idx(x, y)] < box(x - 7, y - 7, x + 8, y + 8);

  // 5. Specks and holes, then thinning.
  RemoveSmall(&bin, 1, tune.min_speck);
  RemoveSmall(&bin, 0, tune.min_speck);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!finger(x, y)) bin.at(x, y) = 0;
  Thin(&bin);

  // Distance from the outline: a minutia needs a square of finger around it.
  std::vector<int> fgi(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      fgi[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = finger(x, y) + fgi[static_cast<size_t>(y) * (w + 1) + x + 1] +
                                                           fgi[static_cast<size_t>(y + 1) * (w + 1) + x] -
                                                           fgi[static_cast<size_t>(y) * (w + 1) + x];
  auto inside = [&](int x, int y) {
    int m = tune.margin;
    if (x < m || y < m || x >= w - m || y >= h - m) return false;
    int x0 = x - m, y0 = y - m, x1 = x + m + 1, y1 = y + m + 1;
    int s = fgi[static_cast<size_t>(y1) * (w + 1) + x1] - fgi[static_cast<size_t>(y0) * (w + 1) + x1] -
            fgi[static_cast<size_t>(y1) * (w + 1) + x0] + fgi[static_cast<size_t>(y0) * (w + 1) + x0];
    return s == (x1 - x0) * (y1 - y0);
  };

  // 6. Crossing number.
  std::vector<Candidate> cands;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      if (!bin.at(x, y)) continue;
      int cn = CrossingNumber(bin, x, y);
      if (cn == 1) cands.push_back(Candidate{x, y, kRidgeEnding});
      else if (cn == 3) cands.push_back(Candidate{x, y, kBifurcation});
    }

  // 7 and 8. Spurs, angles.
  for (Candidate& c : cands) {
    std::vector<std::pair<int, int>> none;
    double dir;
    if (c.type == kRidgeEnding) {
      Walk wk = Follow(bin, c.x, c.y, none, tune.spur);
      if (wk.fork || wk.depth < tune.spur) {
        c.dead = true;
        if (wk.fork)
          for (Candidate& o : cands)
            if (o.type == kBifurcation && abs(o.x - wk.fork_x) <= 2 && abs(o.y - wk.fork_y) <= 2) o.dead = true;
        continue;
      }
      dir = atan2(wk.y - c.y, wk.x - c.x);  // into the ridge that ends
    } else {
      // Branch starts: the first pixel of each run of line pixels around the fork.
      std::vector<std::pair<int, int>> starts, blocked{{c.x, c.y}};
      for (int k = 0; k < 8; ++k) {
        int nx = c.x + kDx[k], ny = c.y + kDy[k];
        if (bin.get(nx, ny)) blocked.push_back({nx, ny});
        int px_ = c.x + kDx[(k + 7) % 8], py_ = c.y + kDy[(k + 7) % 8];
        if (bin.get(nx, ny) && !bin.get(px_, py_)) starts.push_back({nx, ny});
      }
      if (starts.size() != 3) {
        c.dead = true;
        continue;
      }
      double dirs[3];
      for (int b = 0; b < 3; ++b) {
        Walk wk = Follow(bin, starts[b].first, starts[b].second, blocked, 10);
        dirs[b] = atan2(wk.y - c.y, wk.x - c.x);
      }
      int stem = 0;
      double best = -1;
      for (int b = 0; b < 3; ++b) {
        double m = std::min(AngleDiff(dirs[b], dirs[(b + 1) % 3]), AngleDiff(dirs[b], dirs[(b + 2) % 3]));
        if (m > best) best = m, stem = b;
      }
      dir = dirs[stem] + kPi;
    }
    double t = atan2(rdy[idx(c.x, c.y)], rdx[idx(c.x, c.y)]);
    c.angle = AngleDiff(t, dir) <= kPi / 2 ? t : t + kPi;
    c.quality = coh[(c.y / kBlock) * bw + c.x / kBlock];
  }
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].dead) continue;
    if (!inside(cands[i].x, cands[i].y)) cands[i].dead = true;
  }
  // Pairs too close: mark both (a minutia may fall with several partners).
  std::vector<uint8_t> close(cands.size(), 0);
  const double pair2 = tune.pair * tune.pair;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].dead) continue;
    for (size_t j = i + 1; j < cands.size(); ++j) {
      if (cands[j].dead) continue;
      double dx = cands[i].x - cands[j].x, dy = cands[j].y - cands[i].y;
      if (dy > tune.pair) break;  // candidates are in row order
      if (dx * dx + dy * dy < pair2) close[i] = close[j] = 1;
    }
  }

  // 9. Keep, rank, cap.
  std::vector<Candidate> kept;
  for (size_t i = 0; i < cands.size(); ++i)
    if (!cands[i].dead && !close[i]) kept.push_back(cands[i]);
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.quality > b.quality; });
  if (kept.size() > kMaxMinutiaePerView) kept.resize(kMaxMinutiaePerView);
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

  minutiae->clear();
  for (const Candidate& c : kept) {
    Minutia m;
    m.x = static_cast<uint16_t>(c.x);
    m.y = static_cast<uint16_t>(c.y);
    m.type = c.type;
    double a = fmod(-c.angle, 2 * kPi);  // image y grows downwards; record angles turn counter-clockwise
    if (a < 0) a += 2 * kPi;
    m.angle = static_cast<uint16_t>(static_cast<uint32_t>(lround(a / (2 * kPi) * kAngleUnits)) % kAngleUnits);
    m.quality = static_cast<uint8_t>(std::min(100L, std::max(1L, lround(100 * c.quality))));
    minutiae->push_back(m);
  }
  double csum = 0;
  int ccount = 0;
  for (int i = 0; i < bw * bh; ++i)
    if (fg[i]) csum += coh[i], ++ccount;
  *quality = static_cast<uint8_t>(ccount ? std::min(100L, lround(100 * csum / ccount)) : 0);
  return 0;
}

}  // namespace qvmx
