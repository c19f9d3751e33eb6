// Minutiae extraction from an 8-bit grey view (ridges dark), at the view's own resolution:
//
//  1. The view is resampled to 500 ppi (area weights), so every length below is the same
//     distance on the finger whatever the sensor's resolution (enlarged at most to
//     kMaxExtractSide a side).
//  2. Blocks of 8 x 8: the gradient structure tensor. Finger blocks have strong, ordered
//     gradients (against the image's own strongest blocks); two rounds of a majority vote,
//     then the largest group with its holes filled is the finger.
//  3. Ridge orientation: the tensor smoothed by a Gaussian of 2 blocks; its coherence (0..1)
//     is the local ridge clarity. Ridge period: on every second block the spacing of the
//     grey profile across the ridges, spread by a weighted mean and leaning on the median.
//  4. Contextual filtering in each block's ridge frame: across the ridges a zero-mean even
//     Gabor profile of the local period, along them a Gaussian (sigma 4 px) that bridges
//     breaks. Ridges are where the response is below -0.15 x the block's mean amplitude
//     (the filter answers weakly in the middle of a wide valley, as it does in a gap).
//  5. Ridge specks and valley holes of fewer than 20 pixels are removed; the ridges are
//     thinned (Zhang-Suen, then staircase corners) to lines whose pixels have two neighbours.
//  6. The lines as a graph of endings, junctions and lines between them; pruned in rounds:
//     spurs (an ending's short line into a junction), short pieces (a short line with two
//     endings), bridges (a short line between junctions across the flow) and one line of
//     each small hole are erased.
//  7. Minutiae: an ending with one line, a junction with three. Dropped: those within the
//     margin of the finger's outline or the image edge, both endings of a broken ridge (two
//     endings facing each other across a gap), both of two minutiae closer than the pair
//     distance, and those in blocks whose filtered ridges are faint (noise).
//  8. Angle: the ridge orientation at the minutia, pointing along the gap of the "Y" the
//     minutia stands in: into the ridge for an ending (the valleys either side of it
//     meet ahead of it), away from the stem for a fork (along the valley between its two
//     branches). Both kinds point the same way along the flow, so a ridge ending that a
//     firmer press turns into a fork keeps its direction. The lines are followed 10 px.
//     An ending is placed 2 px ahead of its line's end, where the valleys meet.
//  9. Minutia quality: 100 x coherence x filtered ridge clarity (capped at 1); view quality:
//     100 x the finger's mean coherence. At most kMaxMinutiaePerView minutiae are kept, the
//     best quality first; positions go back to the view's own pixels.
// Engine 1 prunes harder: longer spurs and pieces, wider margin and pair distance.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "extract_stages.h"
#include "templates.h"

namespace qvmx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFollow = 10;  // pixels of line followed for a minutia's direction
constexpr float kEndingAhead = 2;  // pixels
constexpr float kRidgeCut = 0.15f;  // of the block's mean response amplitude: below it, no ridge

std::atomic<uint32_t> g_engine{kEngineDefault};

struct Tuning {
  xt::Pruning prune;
  float margin;   // from the finger's outline and the image edge
  float pair;     // minutiae closer than this are dropped in pairs
  float facing;   // facing endings within this many ridge periods are a broken ridge
  float faint;    // blocks whose ridge clarity is below this carry no minutiae
};

Tuning TuningFor(uint32_t engine) {
  if (engine == kEngineStrict) return Tuning{xt::Pruning{16, 18, 14}, 18, 9, 2.2f, 0.3f};
  // A lone piece of a ridge period (about 9 px) or more is a short ridge the other
  // impression shows too; only shorter ones are specks of a dry or broken ridge.
  return Tuning{xt::Pruning{11, 9, 10}, 12, 6, 1.8f, 0.15f};
}

struct Candidate {
  float x, y;
  uint8_t type;
  double angle = 0;  // radians, image axes (y down)
  double quality = 0;
  bool dead = false;
};

// The point kFollow pixels out along line l from node id (or as far as the line goes).
void Along(const xt::Graph& g, int line, int id, int w, float* x, float* y) {
  const xt::Line& l = g.lines[static_cast<size_t>(line)];
  const size_t n = l.pixels.size();
  if (n == 0) {
    const xt::Node& o = g.nodes[static_cast<size_t>(l.a == id ? l.b : l.a)];
    *x = o.x;
    *y = o.y;
    return;
  }
  size_t k = std::min(n, static_cast<size_t>(kFollow)) - 1;
  int p = l.a == id ? l.pixels[k] : l.pixels[n - 1 - k];
  *x = static_cast<float>(p % w);
  *y = static_cast<float>(p / w);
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
  // A low resolution is enlarged to 500 ppi, but never past the largest side accepted, so
  // the working set stays what a view of that side needs.
  const double longest = std::max(view.width, view.height);
  const double scale = std::min(xt::kWorkPpi / (view.resolution ? view.resolution : xt::kWorkPpi), kMaxExtractSide / longest);
  minutiae->clear();
  *quality = 0;

  // 1-4. The view at 500 ppi, its field and the filtered ridges.
  xt::Plane img, enh;
  xt::Resample(view.pixels, static_cast<int>(view.width), static_cast<int>(view.height), scale, &img);
  const int w = img.w, h = img.h;
  if (w < 4 * xt::kBlock || h < 4 * xt::kBlock) return 0;
  xt::Field f;
  xt::EstimateField(img, &f);
  std::vector<float> clarity;
  xt::Enhance(img, f, &enh, &clarity);

  // 5. Ridges, cleaned and thinned.
  // A ridge answers clearly: a weak negative response, such as the filter gives in the
  // middle of a wide valley, is not one.
  std::vector<float> amp(clarity.size(), 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) amp[f.block(x, y)] += fabsf(enh.at(x, y));
  for (float& a : amp) a *= kRidgeCut / (xt::kBlock * xt::kBlock);
  std::vector<uint8_t> skel(static_cast<size_t>(w) * h, 0);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) skel[static_cast<size_t>(y) * w + x] = enh.at(x, y) < -amp[f.block(x, y)];
  xt::RemoveSmall(&skel, w, h, 1, 20);
  xt::RemoveSmall(&skel, w, h, 0, 20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || !f.finger(x, y)) skel[static_cast<size_t>(y) * w + x] = 0;
  xt::Thin(&skel, w, h);

  // 6. The pruned line graph.
  xt::Graph g;
  xt::Prune(f, tune.prune, &skel, w, h, &g);

  // 7-8. Minutiae and their directions.
  std::vector<Candidate> cands;
  for (size_t id = 0; id < g.nodes.size(); ++id) {
    const xt::Node& nd = g.nodes[id];
    const int me = static_cast<int>(id);
    const size_t blk = f.block(static_cast<int>(nd.x), static_cast<int>(nd.y));
    double toward;  // the way the direction should point, roughly
    Candidate c{nd.x, nd.y, nd.ending ? kRidgeEnding : kBifurcation};
    if (nd.ending) {
      if (nd.lines.size() != 1) continue;
      float px, py;
      Along(g, nd.lines[0], me, w, &px, &py);
      toward = atan2(py - nd.y, px - nd.x);  // into the ridge that ends
    } else {
      if (nd.lines.size() != 3) continue;
      bool loop = false;
      double dirs[3];
      for (int b = 0; b < 3; ++b) {
        const xt::Line& l = g.lines[static_cast<size_t>(nd.lines[static_cast<size_t>(b)])];
        loop |= l.a == l.b;
        float px, py;
        Along(g, nd.lines[static_cast<size_t>(b)], me, w, &px, &py);
        dirs[b] = atan2(py - nd.y, px - nd.x);
      }
      if (loop) continue;
      int stem = 0;
      double best = -1;
      for (int b = 0; b < 3; ++b) {
        double m = std::min(AngleDiff(dirs[b], dirs[(b + 1) % 3]), AngleDiff(dirs[b], dirs[(b + 2) % 3]));
        if (m > best) best = m, stem = b;
      }
      toward = dirs[stem] + kPi;  // away from the stem, between the branches
    }
    double t = atan2(f.dy[blk], f.dx[blk]);
    c.angle = AngleDiff(t, toward) <= kPi / 2 ? t : t + kPi;
    if (nd.ending) {  // the line stops short of where the valleys meet, ahead of the ridge
      c.x -= kEndingAhead * static_cast<float>(cos(c.angle));
      c.y -= kEndingAhead * static_cast<float>(sin(c.angle));
    }
    const double clear = std::min(1.0, static_cast<double>(clarity[blk]));
    c.quality = f.coherence[blk] * clear;
    c.dead = clarity[blk] < tune.faint;
    cands.push_back(c);
  }
  // Outline and edge: no background block and no image edge within the margin.
  for (Candidate& c : cands) {
    if (c.dead) continue;
    const float m = tune.margin;
    if (c.x < m || c.y < m || c.x >= w - m || c.y >= h - m) {
      c.dead = true;
      continue;
    }
    const int bx0 = static_cast<int>((c.x - m) / xt::kBlock), bx1 = static_cast<int>((c.x + m) / xt::kBlock);
    const int by0 = static_cast<int>((c.y - m) / xt::kBlock), by1 = static_cast<int>((c.y + m) / xt::kBlock);
    for (int by = by0; by <= by1 && !c.dead; ++by)
      for (int bx = bx0; bx <= bx1 && !c.dead; ++bx) {
        if (bx >= 0 && by >= 0 && bx < f.bw && by < f.bh && f.mask[static_cast<size_t>(by) * f.bw + bx]) continue;
        float ex = std::max({static_cast<float>(bx * xt::kBlock) - c.x, 0.0f, c.x - static_cast<float>((bx + 1) * xt::kBlock)});
        float ey = std::max({static_cast<float>(by * xt::kBlock) - c.y, 0.0f, c.y - static_cast<float>((by + 1) * xt::kBlock)});
        c.dead = ex * ex + ey * ey < m * m;
      }
  }
  // Broken ridges and clusters, judged among the minutiae still standing.
  std::vector<uint8_t> drop(cands.size(), 0);
  const float cos_facing = 0.64f;  // within 50 degrees
  for (size_t i = 0; i < cands.size(); ++i) {
    const Candidate& a = cands[i];
    if (a.dead) continue;
    const float period = f.period[f.block(static_cast<int>(a.x), static_cast<int>(a.y))];
    const float reach = std::max(tune.pair, tune.facing * period);
    for (size_t j = i + 1; j < cands.size(); ++j) {
      const Candidate& b = cands[j];
      if (b.dead) continue;
      float dx = b.x - a.x, dy = b.y - a.y, d2 = dx * dx + dy * dy;
      if (d2 >= reach * reach) continue;
      if (d2 < tune.pair * tune.pair) {
        drop[i] = drop[j] = 1;
        continue;
      }
      if (a.type != kRidgeEnding || b.type != kRidgeEnding) continue;
      // Each ending points away from the gap, so b lies behind a and a behind b.
      float d = sqrtf(d2), ux = dx / d, uy = dy / d;
      float ca = -(ux * static_cast<float>(cos(a.angle)) + uy * static_cast<float>(sin(a.angle)));
      float cb = ux * static_cast<float>(cos(b.angle)) + uy * static_cast<float>(sin(b.angle));
      if (ca > cos_facing && cb > cos_facing) drop[i] = drop[j] = 1;
    }
  }

  // 9. Keep, rank, cap, back to the view's pixels.
  std::vector<Candidate> kept;
  for (size_t i = 0; i < cands.size(); ++i)
    if (!cands[i].dead && !drop[i]) kept.push_back(cands[i]);
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.quality > b.quality; });
  if (kept.size() > kMaxMinutiaePerView) kept.resize(kMaxMinutiaePerView);
  for (const Candidate& c : kept) {
    Minutia m;
    double x = (c.x + 0.5) / scale - 0.5, y = (c.y + 0.5) / scale - 0.5;
    m.x = static_cast<uint16_t>(std::min(std::max(lround(x), 0L), static_cast<long>(view.width) - 1));
    m.y = static_cast<uint16_t>(std::min(std::max(lround(y), 0L), static_cast<long>(view.height) - 1));
    m.type = c.type;
    double a = fmod(-c.angle, 2 * kPi);  // image y grows downwards; record angles turn counter-clockwise
    if (a < 0) a += 2 * kPi;
    m.angle = static_cast<uint16_t>(static_cast<uint32_t>(lround(a / (2 * kPi) * kAngleUnits)) % kAngleUnits);
    m.quality = static_cast<uint8_t>(std::min(100L, std::max(1L, lround(100 * c.quality))));
    minutiae->push_back(m);
  }
  std::sort(minutiae->begin(), minutiae->end(),
            [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  double csum = 0;
  int ccount = 0;
  for (size_t i = 0; i < f.mask.size(); ++i)
    if (f.mask[i]) csum += f.coherence[i], ++ccount;
  *quality = static_cast<uint8_t>(ccount ? std::min(100L, lround(100 * csum / ccount)) : 0);
  return 0;
}

}  // namespace qvmx
