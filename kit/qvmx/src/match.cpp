// Minutiae matcher. Two views are aligned by a rigid motion (rotation and translation)
// found by voting, then paired:
//
//  1. Every pair (minutia i of a, minutia j of b) proposes the rotation that turns j's
//     direction onto i's, and, for the two 10-degree rotation bins enclosing it, the
//     translation that then puts j onto i (coordinates taken from each view's centroid).
//     Votes go into 16-pixel translation bins.
//  2. The strongest bins (counted with their 3x3x3 neighbourhood; bins of a single vote
//     are not peaks) are tried in turn: under the bin's motion, minutiae within 20 px and 30 degrees are paired one to one, nearest
//     first; the motion is refitted to those pairs by least squares, and pairing within
//     10 px and 20 degrees and refitting repeated.
//  3. With m pairs from the best motion, the score is 1000 * m^2 / (na * nb), where na is
//     the mean of a's minutia count and the count of a's minutiae lying over b (inside the
//     box of b's minutiae after the motion, grown by 10 px), nb likewise; capped at 1000.
//     Minutia types are not compared: pressure turns endings into forks.
// Coordinates are scaled to 500 ppi from each record's resolution.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "templates.h"

namespace qvmx {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kRotBins = 36;
constexpr float kRotStep = 2 * kPi / kRotBins;
constexpr int kTransBins = 64;
constexpr float kTransStep = 16.0f;
constexpr int kCandidatePoses = 10;
constexpr float kPairDistance = 10.0f;
constexpr float kPairAngle = 20.0f * kPi / 180;

float Wrap(float a) {
  a = fmodf(a, 2 * kPi);
  if (a > kPi) a -= 2 * kPi;
  if (a < -kPi) a += 2 * kPi;
  return a;
}

struct Pose {
  float angle, tx, ty;
};

// One-to-one pairs under a pose, nearest first.
int Pair(const std::vector<MatchPoint>& a, const std::vector<MatchPoint>& b, const Pose& pose, float max_d,
         float max_a, MatchScratch* scratch) {
  using Cand = MatchScratch::Cand;
  auto& cands = scratch->cands;
  auto& used_a = scratch->used_a;
  auto& used_b = scratch->used_b;
  auto* pairs = &scratch->pairs;
  cands.clear();
  const float c = cosf(pose.angle), s = sinf(pose.angle), md2 = max_d * max_d;
  for (size_t j = 0; j < b.size(); ++j) {
    float qx = c * b[j].x - s * b[j].y + pose.tx, qy = s * b[j].x + c * b[j].y + pose.ty;
    float qa = b[j].angle + pose.angle;
    // a is in x order: only the strip qx +- max_d can hold a partner.
    size_t i = std::lower_bound(a.begin(), a.end(), qx - max_d,
                                [](const MatchPoint& m, float x) { return m.x < x; }) - a.begin();
    for (; i < a.size() && a[i].x <= qx + max_d; ++i) {
      float dx = a[i].x - qx, dy = a[i].y - qy, d2 = dx * dx + dy * dy;
      if (d2 > md2) continue;
      if (fabsf(Wrap(a[i].angle - qa)) > max_a) continue;
      cands.push_back(Cand{d2, static_cast<int>(i), static_cast<int>(j)});
    }
  }
  std::sort(cands.begin(), cands.end(), [](const Cand& x, const Cand& y) {
    return x.d2 != y.d2 ? x.d2 < y.d2 : (x.i != y.i ? x.i < y.i : x.j < y.j);
  });
  used_a.assign(a.size(), 0);
  used_b.assign(b.size(), 0);
  pairs->clear();
  int m = 0;
  for (const Cand& k : cands) {
    if (used_a[k.i] || used_b[k.j]) continue;
    used_a[k.i] = used_b[k.j] = 1;
    ++m;
    pairs->push_back({k.i, k.j});
  }
  return m;
}

// Least-squares rigid motion taking the b ends of the pairs onto the a ends.
Pose Fit(const std::vector<MatchPoint>& a, const std::vector<MatchPoint>& b, const std::vector<std::pair<int, int>>& pairs,
         const Pose& fallback) {
  if (pairs.size() < 2) return fallback;
  double ax = 0, ay = 0, bx = 0, by = 0;
  for (auto [i, j] : pairs) ax += a[i].x, ay += a[i].y, bx += b[j].x, by += b[j].y;
  double n = static_cast<double>(pairs.size());
  ax /= n, ay /= n, bx /= n, by /= n;
  double sc = 0, ss = 0;
  for (auto [i, j] : pairs) {
    double px = a[i].x - ax, py = a[i].y - ay, qx = b[j].x - bx, qy = b[j].y - by;
    sc += qx * px + qy * py;
    ss += qx * py - qy * px;
  }
  double t = atan2(ss, sc), c = cos(t), s = sin(t);
  return Pose{static_cast<float>(t), static_cast<float>(ax - (c * bx - s * by)), static_cast<float>(ay - (s * bx + c * by))};
}

// How many of `pts` lie in the box of `ref` moved by pose (grown by a margin).
int InBox(const std::vector<MatchPoint>& pts, const std::vector<MatchPoint>& ref, const Pose& pose, bool move_ref) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  const float c = cosf(pose.angle), s = sinf(pose.angle);
  auto move = [&](const MatchPoint& p, float* x, float* y) {
    *x = c * p.x - s * p.y + pose.tx;
    *y = s * p.x + c * p.y + pose.ty;
  };
  for (const MatchPoint& p : ref) {
    float x = p.x, y = p.y;
    if (move_ref) move(p, &x, &y);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  const float g = 10;
  int n = 0;
  for (const MatchPoint& p : pts) {
    float x = p.x, y = p.y;
    if (!move_ref) move(p, &x, &y);
    n += x >= x0 - g && x <= x1 + g && y >= y0 - g && y <= y1 + g;
  }
  return n;
}

// Working memory for calls that bring none: kept in a pool rather than per thread, so no
// thread-exit destructor holds the library in memory, and no call clears a fresh vote array.
class ScratchLease {
 public:
  explicit ScratchLease(MatchScratch* given) : s_(given) {
    if (s_) return;
    std::lock_guard<std::mutex> lock(Mu());
    if (!Free().empty()) {
      s_ = Free().back();
      Free().pop_back();
    } else {
      s_ = new MatchScratch();
    }
    pooled_ = true;
  }
  ~ScratchLease() {
    if (!pooled_) return;
    std::lock_guard<std::mutex> lock(Mu());
    Free().push_back(s_);
  }
  MatchScratch* get() const { return s_; }

 private:
  // Never destroyed: comparisons may still run while the process exits.
  static std::mutex& Mu() {
    static std::mutex* m = new std::mutex();
    return *m;
  }
  static std::vector<MatchScratch*>& Free() {
    static auto* v = new std::vector<MatchScratch*>();
    return *v;
  }
  MatchScratch* s_;
  bool pooled_ = false;
};

}  // namespace

void PrepareView(const FmdRecord& record, size_t view, MatchView* out) {
  out->points.clear();
  if (view >= record.views.size()) return;
  const float sx = record.x_resolution ? 197.0f / record.x_resolution : 1.0f;
  const float sy = record.y_resolution ? 197.0f / record.y_resolution : 1.0f;
  const auto& ms = record.views[view].minutiae;
  double cx = 0, cy = 0;
  for (const Minutia& m : ms) cx += m.x * sx, cy += m.y * sy;
  if (!ms.empty()) cx /= ms.size(), cy /= ms.size();
  out->cx = static_cast<float>(cx);
  out->cy = static_cast<float>(cy);
  out->sx = sx;
  out->sy = sy;
  for (const Minutia& m : ms) {
    MatchPoint p;
    p.x = static_cast<float>(m.x * sx - cx);
    p.y = static_cast<float>(m.y * sy - cy);
    // Record angles turn counter-clockwise with y up; here y grows downwards.
    p.angle = Wrap(-static_cast<float>(m.angle) * 2 * kPi / kAngleUnits);
    p.cos_a = cosf(p.angle);
    p.sin_a = sinf(p.angle);
    p.type = m.type;
    out->points.push_back(p);
  }
  // In x order, for the pairing's strip search; ties keep record order.
  std::stable_sort(out->points.begin(), out->points.end(),
                   [](const MatchPoint& l, const MatchPoint& r) { return l.x < r.x; });
}

uint32_t Score(const MatchView& va, const MatchView& vb, Alignment* alignment, MatchScratch* scratch) {
  const auto& a = va.points;
  const auto& b = vb.points;
  if (alignment) *alignment = Alignment();
  if (a.empty() || b.empty()) return 0;
  ScratchLease lease(scratch);
  MatchScratch& acc = *lease.get();
  if (acc.votes.empty()) acc.votes.assign(static_cast<size_t>(kRotBins) * kTransBins * kTransBins, 0);
  auto cell = [](int r, int ty, int tx) { return (static_cast<uint32_t>(r) * kTransBins + ty) * kTransBins + tx; };

  // 1. Votes.
  int top = 0;  // the most votes in one bin
  float rc[kRotBins], rs[kRotBins];
  for (int r = 0; r < kRotBins; ++r) rc[r] = cosf(r * kRotStep), rs[r] = sinf(r * kRotStep);
  for (const MatchPoint& p : a) {
    for (const MatchPoint& q : b) {
      float d = p.angle - q.angle;
      if (d < 0) d += 2 * kPi;
      float f = d / kRotStep;
      int r0 = static_cast<int>(f) % kRotBins;  // the bins whose rotations enclose d
      int r1 = (r0 + 1) % kRotBins;
      for (int r : {r0, r1}) {
        float tx = p.x - (rc[r] * q.x - rs[r] * q.y), ty = p.y - (rs[r] * q.x + rc[r] * q.y);
        int bx = static_cast<int>(floorf(tx / kTransStep)) + kTransBins / 2;
        int by = static_cast<int>(floorf(ty / kTransStep)) + kTransBins / 2;
        if (bx < 0 || by < 0 || bx >= kTransBins || by >= kTransBins) continue;
        uint32_t k = cell(r, by, bx);
        if (acc.votes[k]++ == 0) acc.touched.push_back(k);
        if (acc.votes[k] > top) top = acc.votes[k];
      }
    }
  }

  // 2. The strongest neighbourhoods.
  struct Peak {
    int votes;
    uint32_t k;
  };
  Peak best[kCandidatePoses];
  int nbest = 0;
  // A peak worth trying holds at least two votes in its own bin (unless no bin does).
  const int floor_votes = top >= 2 ? 2 : 1;
  for (uint32_t k : acc.touched) {
    if (acc.votes[k] < floor_votes) continue;
    int r = static_cast<int>(k / (kTransBins * kTransBins)), by = (k / kTransBins) % kTransBins, bx = k % kTransBins;
    int v = 0;
    for (int dr = -1; dr <= 1; ++dr) {
      int rr = (r + dr + kRotBins) % kRotBins;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int yy = by + dy, xx = bx + dx;
          if (yy >= 0 && xx >= 0 && yy < kTransBins && xx < kTransBins) v += acc.votes[cell(rr, yy, xx)];
        }
    }
    // Keep the kCandidatePoses best, ties to the lower cell, so results do not depend on
    // the order of the touched list.
    Peak pk{v, k};
    auto better = [](const Peak& x, const Peak& y) { return x.votes != y.votes ? x.votes > y.votes : x.k < y.k; };
    if (nbest < kCandidatePoses) {
      best[nbest++] = pk;
    } else if (better(pk, best[nbest - 1])) {
      best[nbest - 1] = pk;
    } else {
      continue;
    }
    for (int i = nbest - 1; i > 0 && better(best[i], best[i - 1]); --i) std::swap(best[i], best[i - 1]);
  }
  for (uint32_t k : acc.touched) acc.votes[k] = 0;
  acc.touched.clear();

  // 3. Pairing under each candidate motion.
  const auto& pairs = acc.pairs;
  int best_m = -1;
  Pose best_pose{0, 0, 0};
  for (int i = 0; i < nbest; ++i) {
    uint32_t k = best[i].k;
    int r = static_cast<int>(k / (kTransBins * kTransBins)), by = (k / kTransBins) % kTransBins, bx = k % kTransBins;
    Pose pose{Wrap(r * kRotStep), (bx - kTransBins / 2 + 0.5f) * kTransStep, (by - kTransBins / 2 + 0.5f) * kTransStep};
    Pair(a, b, pose, 20.0f, 30.0f * kPi / 180, &acc);
    pose = Fit(a, b, pairs, pose);
    Pair(a, b, pose, kPairDistance, kPairAngle, &acc);
    pose = Fit(a, b, pairs, pose);
    int m = Pair(a, b, pose, kPairDistance, kPairAngle, &acc);
    if (m > best_m) best_m = m, best_pose = pose;
  }
  if (best_m <= 0) return 0;
  int na = (static_cast<int>(a.size()) + InBox(a, b, best_pose, true) + 1) / 2;
  int nb = (static_cast<int>(b.size()) + InBox(b, a, best_pose, false) + 1) / 2;
  na = std::max(na, best_m);
  nb = std::max(nb, best_m);
  double score = 1000.0 * best_m * best_m / (static_cast<double>(na) * nb);
  if (alignment) {
    alignment->angle = best_pose.angle;
    alignment->tx = best_pose.tx;
    alignment->ty = best_pose.ty;
    alignment->paired = best_m;
  }
  return static_cast<uint32_t>(std::min(1000.0, score + 0.5));
}

}  // namespace qvmx
