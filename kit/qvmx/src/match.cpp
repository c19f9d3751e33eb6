// Minutiae matcher. Local structures propose alignments, their consensus picks the motion,
// and pairing under it follows the skin's stretch:
//
//  1. Each view links every minutia with its kNeighbours nearest (kMinEdge..kMaxEdge px).
//     An edge is described so that turning or moving the finger does not change it: its
//     length and its direction seen from each end's own direction. A table of the edges
//     by that shape is built once per view (PrepareView).
//  2. Every edge of one view looks up the edges of the other view of the same shape (within
//     kLenTol + kLenTolRel x length and kShapeAngle). Each such edge pair is a local
//     alignment: the rotation between the two edges' directions and the translation
//     between their midpoints. They vote in 10-degree, 16-pixel bins.
//  3. The kPoses strongest vote neighbourhoods (3 x 3 x 3 bins) are the candidate motions.
//     Under each, minutiae are paired one to one, best fitting first (kSeekDist px,
//     kSeekAngle). The kRefine that pair the most are refitted by least squares, paired
//     again (kPairDist, kPairAngle), refitted, and paired a last time with every point moved
//     also by what its nearest pairs are still off by (elastic distortion: the residual field
//     of the pairs, weighted by nearness). The most pairs win.
//  4. With m pairs, score = kScale x m^2 / (na x nb) x (1 - exp(-m / kFewPairs)), at most
//     1000, where na = (a's minutia count + 3 x the count of a's minutiae over b) / 4 (over b:
//     inside the outline of b's minutiae, grown by kOutlineMargin, under the motion); nb
//     likewise.
// Coordinates are scaled to 500 ppi from each record's resolution. Minutia types are not
// compared (pressure turns endings into bifurcations). Nothing is shared between calls but
// the views they read, so comparisons run on many threads at once.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "templates.h"

namespace qvmx {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180;

// Edges.
constexpr size_t kNeighbours = 6;
constexpr float kMinEdge = 15.0f;   // shorter: the two minutiae are often one flaw
constexpr float kMaxEdge = 150.0f;
constexpr size_t kMaxEdges = 8000;  // the table's indices stay within 16 bits
constexpr float kLenTol = 5.0f;     // edges of one shape: lengths within kLenTol + kLenTolRel x length,
constexpr float kLenTolRel = 0.05f;
constexpr float kShapeAngle = 15 * kDeg;  // both end angles within this
// The edge table: 10-px length bins, both angles in 45-degree bins.
constexpr float kLenBin = 10.0f;
constexpr int kLenBins = static_cast<int>(kMaxEdge / kLenBin) + 1;
constexpr int kAngleBins = 8;
constexpr float kAngleBin = 2 * kPi / kAngleBins;
constexpr int kCells = kLenBins * kAngleBins * kAngleBins;
// Votes for motions.
constexpr int kRotBins = 36;
constexpr float kRotStep = 2 * kPi / kRotBins;
constexpr int kTransBins = 48;
constexpr float kTransStep = 16.0f;
constexpr int kPoses = 5;
constexpr int kRefine = 1;
constexpr float kPeakShare = 0.25f;  // a peak's own bin holds at least this share of the top bin
// Pairing.
constexpr float kSeekDist = 15.0f;
constexpr float kSeekAngle = 30 * kDeg;
constexpr float kPairDist = 10.0f;
constexpr float kPairAngle = 20 * kDeg;
constexpr float kWarpReach = 100.0f;  // pairs further than this do not move a point
constexpr float kWarpSoft = 20.0f;    // weights 1 / (d^2 + kWarpSoft^2)
// Score.
constexpr float kOutlineMargin = 12.0f;
constexpr float kInsideSlack = 0.05f;  // px
constexpr double kFewPairs = 3;
constexpr double kScale = 1250;

// atan2 within 0.0002 rad, without a library call.
float Atan2(float y, float x) {
  const float ax = fabsf(x), ay = fabsf(y);
  if (ax == 0 && ay == 0) return 0;
  const float t = std::min(ax, ay) / std::max(ax, ay), t2 = t * t;
  float r = ((-0.0464964749f * t2 + 0.15931422f) * t2 - 0.327622764f) * t2 * t + t;
  if (ay > ax) r = kPi / 2 - r;
  if (x < 0) r = kPi - r;
  return y < 0 ? -r : r;
}

float Wrap(float a) {  // a within three half-turns of -pi..pi
  if (a > kPi) return a - 2 * kPi;
  if (a < -kPi) return a + 2 * kPi;
  return a;
}

int AngleBin(float a) {  // a in -pi..pi
  return std::min(kAngleBins - 1, std::max(0, static_cast<int>((a + kPi) * (1 / kAngleBin))));
}
int LenBin(float l) { return std::min(kLenBins - 1, static_cast<int>(l / kLenBin)); }
// Lengths run fastest, so one look-up reads the cells of its length range as one stretch.
int Cell(int l, int a1, int a2) { return (a1 * kAngleBins + a2) * kLenBins + l; }
static_assert((kAngleBins & (kAngleBins - 1)) == 0, "angle bins wrap by a mask");

// floorf(x) as an int, for x well within int range.
inline int FloorInt(float x) {
  const int i = static_cast<int>(x);
  return i - (static_cast<float>(i) > x);
}

// Whether two edges have one shape.
inline float AngleGap(float a, float b) {  // both in -pi..pi
  const float d = fabsf(a - b);
  return std::min(d, 2 * kPi - d);
}
inline bool SameShape(const MatchEdge& p, const MatchEdge& q) {
  return fabsf(p.length - q.length) <= kLenTol + kLenTolRel * p.length && AngleGap(p.from_angle, q.from_angle) <= kShapeAngle &&
         AngleGap(p.to_angle, q.to_angle) <= kShapeAngle;
}

struct Pose {
  float angle, tx, ty;
};

// Least-squares rigid motion taking the b ends of the pairs onto the a ends.
Pose Fit(const std::vector<MatchPoint>& a, const std::vector<MatchPoint>& b, const std::vector<std::pair<int, int>>& pairs) {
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
  double t = (sc == 0 && ss == 0) ? 0 : atan2(ss, sc), c = cos(t), s = sin(t);
  return Pose{static_cast<float>(t), static_cast<float>(ax - (c * bx - s * by)), static_cast<float>(ay - (s * bx + c * by))};
}

// Where a's points (in x order) reach x = x_origin + k kIndexStep, for k = 0, 1, ..., so that
// PairUnder finds its strip in a step or two.
constexpr float kIndexStep = 8.0f;
void IndexByX(const std::vector<MatchPoint>& a, MatchScratch* w) {
  w->x_origin = a.front().x;
  const size_t steps = static_cast<size_t>((a.back().x - a.front().x) / kIndexStep) + 2;
  w->x_from.resize(steps);
  size_t i = 0;
  for (size_t k = 0; k < steps; ++k) {
    const float x = w->x_origin + static_cast<float>(k) * kIndexStep;
    while (i < a.size() && a[i].x < x) ++i;
    w->x_from[k] = static_cast<uint16_t>(i);
  }
}
// The first of a's points with x >= at (a.size() if none): the index is only a start, the
// exact place is then found by stepping.
inline size_t FirstAtOrRight(const std::vector<MatchPoint>& a, const MatchScratch& w, float at) {
  if (!(at > w.x_origin)) return 0;
  const float f = (at - w.x_origin) / kIndexStep;
  const size_t last = w.x_from.size() - 1;
  size_t i = f >= static_cast<float>(last) ? w.x_from[last] : w.x_from[static_cast<size_t>(f)];
  while (i > 0 && a[i - 1].x >= at) --i;
  while (i < a.size() && a[i].x < at) ++i;
  return i;
}

// Pairs b's points, moved by pose, one to one with a's within max_d and max_a, best fitting
// first, into w->pairs. With warp each point moves also by what the previous pairs (those in
// w->pairs on entry) are still off by near it.
void PairUnder(const std::vector<MatchPoint>& a, const std::vector<MatchPoint>& b, const Pose& pose, float max_d,
               float max_a, bool warp, MatchScratch* w) {
  const float c = cosf(pose.angle), s = sinf(pose.angle);
  auto& off = w->offsets;
  off.clear();
  if (warp)
    for (auto [i, j] : w->pairs) {
      float qx = c * b[j].x - s * b[j].y + pose.tx, qy = s * b[j].x + c * b[j].y + pose.ty;
      off.push_back(MatchScratch::Offset{qx, qy, a[i].x - qx, a[i].y - qy});
    }
  auto& cands = w->cands;
  cands.clear();
  const float md2 = max_d * max_d;
  const MatchPoint* const ap = a.data();  // read through these: cands grows in the loop
  const size_t na = a.size();
  for (size_t j = 0; j < b.size(); ++j) {
    float qx = c * b[j].x - s * b[j].y + pose.tx, qy = s * b[j].x + c * b[j].y + pose.ty;
    const float qa = b[j].angle + pose.angle;
    if (!off.empty()) {
      float sw = 0, sx = 0, sy = 0;
      for (const MatchScratch::Offset& o : off) {
        float dx = o.x - qx, dy = o.y - qy, d2 = dx * dx + dy * dy;
        if (d2 > kWarpReach * kWarpReach) continue;
        float wt = 1 / (d2 + kWarpSoft * kWarpSoft);
        sw += wt, sx += wt * o.dx, sy += wt * o.dy;
      }
      if (sw > 0) qx += sx / sw, qy += sy / sw;
    }
    // a is in x order: only the strip qx +- max_d can hold a partner.
    const float right = qx + max_d;
    for (size_t i = FirstAtOrRight(a, *w, qx - max_d); i < na && ap[i].x <= right; ++i) {
      float dx = ap[i].x - qx, dy = ap[i].y - qy, d2 = dx * dx + dy * dy;
      if (d2 > md2) continue;
      float da = fabsf(Wrap(ap[i].angle - qa));
      if (da > max_a) continue;
      cands.push_back(MatchScratch::Cand{d2 / md2 + da / max_a, static_cast<uint16_t>(i), static_cast<uint16_t>(j)});
    }
  }
  std::sort(cands.begin(), cands.end(), [](const MatchScratch::Cand& x, const MatchScratch::Cand& y) {
    return x.err != y.err ? x.err < y.err : (x.i != y.i ? x.i < y.i : x.j < y.j);
  });
  w->pairs.clear();
  for (const MatchScratch::Cand& k : cands) {
    if (w->mate_a[k.i] || w->mate_b[k.j]) continue;
    w->mate_a[k.i] = w->mate_b[k.j] = 1;
    w->pairs.push_back({k.i, k.j});
  }
  for (auto [i, j] : w->pairs) w->mate_a[i] = w->mate_b[j] = 0;
}

// How many of `pts`, moved by (c, s, tx, ty), lie inside `ref`'s outline grown by a margin.
int Inside(const std::vector<MatchPoint>& pts, const MatchView& ref, float c, float s, float tx, float ty) {
  if (ref.hull.empty()) return static_cast<int>(pts.size());
  int n = 0;
  const float r2 = ref.inside_radius * ref.inside_radius;
  for (const MatchPoint& p : pts) {
    float x = c * p.x - s * p.y + tx, y = s * p.x + c * p.y + ty;
    if (x * x + y * y < r2) {  // well inside every side
      ++n;
      continue;
    }
    bool in = true;
    for (const HullSide& h : ref.hull)
      if (h.nx * x + h.ny * y > h.c + kOutlineMargin) {
        in = false;
        break;
      }
    n += in;
  }
  return n;
}

// Working memory kept in a pool rather than per thread, so no thread-exit destructor holds
// the library in memory, and no call starts from fresh (unsized, or uncleared) memory.
template <typename T>
class Pool {
 public:
  static T* Take() {
    std::lock_guard<std::mutex> lock(Mu());
    if (Free().empty()) return new T();
    T* t = Free().back();
    Free().pop_back();
    return t;
  }
  // Called from the leases' destructors: a free list that cannot grow drops the memory
  // instead of throwing there (which would end the process).
  static void Give(T* t) noexcept {
    std::lock_guard<std::mutex> lock(Mu());
    try {
      Free().push_back(t);
    } catch (const std::bad_alloc&) {
      delete t;
    }
  }

 private:
  // Never destroyed: comparisons may still run while the process exits.
  static std::mutex& Mu() {
    static std::mutex* m = new std::mutex();
    return *m;
  }
  static std::vector<T*>& Free() {
    static auto* v = new std::vector<T*>();
    return *v;
  }
};

// The given scratch, or one from the pool for calls that bring none.
class ScratchLease {
 public:
  explicit ScratchLease(MatchScratch* given) : s_(given ? given : Pool<MatchScratch>::Take()), pooled_(!given) {}
  ~ScratchLease() {
    if (pooled_) Pool<MatchScratch>::Give(s_);
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  MatchScratch* get() const { return s_; }

 private:
  MatchScratch* s_;
  bool pooled_;
};

// Whether a point's chosen neighbours include i.
inline bool ChoseIt(const int* chosen, int i) {
  static_assert(kNeighbours == 6, "one test per neighbour");
  return (chosen[0] == i) | (chosen[1] == i) | (chosen[2] == i) | (chosen[3] == i) | (chosen[4] == i) | (chosen[5] == i);
}

// The convex hull of the view's points (Andrew's monotone chain).
void BuildHull(MatchView* v) {
  v->hull.clear();
  v->inside_radius = 0;
  const auto& p = v->points;
  const size_t n = p.size();
  if (n < 3) return;
  auto& h = v->outline;
  h.assign(2 * n, std::pair<float, float>());
  auto cross = [](const std::pair<float, float>& o, const std::pair<float, float>& a, const MatchPoint& b) {
    return (a.first - o.first) * (b.y - o.second) - (a.second - o.second) * (b.x - o.first);
  };
  size_t k = 0;
  for (size_t t = 0; t < n; ++t) {  // points are in (x, y) order
    const MatchPoint& q = p[t];
    while (k >= 2 && cross(h[k - 2], h[k - 1], q) <= 0) --k;
    h[k++] = {q.x, q.y};
  }
  for (size_t t = n - 1, lower = k + 1; t-- > 0;) {
    const MatchPoint& q = p[t];
    while (k >= lower && cross(h[k - 2], h[k - 1], q) <= 0) --k;
    h[k++] = {q.x, q.y};
  }
  if (k < 4) return;  // all on one line
  // Counter-clockwise in (x, y): the outward normal of side a->b is (dy, -dx).
  for (size_t i = 0; i + 1 < k; ++i) {
    float dx = h[i + 1].first - h[i].first, dy = h[i + 1].second - h[i].second, len = sqrtf(dx * dx + dy * dy);
    if (len <= 0) continue;
    HullSide side{dy / len, -dx / len, 0};
    side.c = side.nx * h[i].first + side.ny * h[i].second;
    v->hull.push_back(side);
  }
  // The points are centred on their centroid, which is inside their hull: a point nearer
  // it than every grown side is inside, short of a slack far above the float rounding of
  // Inside's test by sides.
  if (v->hull.empty()) return;
  float r = v->hull[0].c + kOutlineMargin;
  for (const HullSide& side : v->hull) r = std::min(r, side.c + kOutlineMargin);
  v->inside_radius = std::max(0.0f, r - kInsideSlack);
}

}  // namespace

void PrepareView(const FmdRecord& record, size_t view, MatchView* out) {
  out->points.clear();
  out->edges.clear();
  out->cell_start.assign(kCells + 1, 0);
  out->table.clear();
  out->hull.clear();
  out->inside_radius = 0;
  out->cx = out->cy = 0;
  out->sx = out->sy = 1;
  if (view >= record.views.size()) return;
  out->cell_start.push_back(0);  // one more while the table is built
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
    p.type = m.type;
    p.quality = m.quality;
    out->points.push_back(p);
  }
  // In (x, y) order, for the neighbour and pairing searches and the outline; ties keep
  // record order.
  {
    // Insertion: stable, and no buffer to allocate (a view holds at most 255 points).
    auto& p = out->points;
    for (size_t i = 1; i < p.size(); ++i) {
      const MatchPoint q = p[i];
      size_t j = i;
      for (; j > 0 && (p[j - 1].x != q.x ? q.x < p[j - 1].x : q.y < p[j - 1].y); --j) p[j] = p[j - 1];
      p[j] = q;
    }
  }
  const auto& pts = out->points;
  const size_t n = pts.size();

  // Each point chooses its kNeighbours nearest, found outwards from it in x order, each
  // side until it is further in x than the farthest chosen.
  struct Near {
    float d2;
    int j;
  };
  auto& chosen = out->chosen;
  chosen.assign(n * kNeighbours, -1);
  const MatchPoint* const P = pts.data();  // read through these: the loops write other arrays
  int* const C = chosen.data();
  for (size_t i = 0; i < n; ++i) {
    const float xi = P[i].x, yi = P[i].y;
    Near near[kNeighbours];
    size_t k = 0;
    float reach = kMaxEdge * kMaxEdge;
    auto consider = [&](size_t j) {
      const float dx = P[j].x - xi, dy = P[j].y - yi, d2 = dx * dx + dy * dy;
      if (d2 >= reach || d2 < kMinEdge * kMinEdge) return;  // at equal distance the one met first stays
      size_t t = k < kNeighbours ? k++ : k - 1;
      for (; t > 0 && near[t - 1].d2 > d2; --t) near[t] = near[t - 1];
      near[t] = Near{d2, static_cast<int>(j)};
      if (k == kNeighbours) reach = near[k - 1].d2;
    };
    for (size_t j = i; j-- > 0 && (xi - P[j].x) * (xi - P[j].x) < reach;) consider(j);
    for (size_t j = i + 1; j < n && (P[j].x - xi) * (P[j].x - xi) < reach; ++j) consider(j);
    for (size_t t = 0; t < k; ++t) C[i * kNeighbours + t] = near[t].j;
  }
  auto& edges = out->edges;
  edges.resize(n * kNeighbours);
  MatchEdge* const E = edges.data();
  size_t ne = 0;
  for (size_t i = 0; i < n && ne < kMaxEdges; ++i) {
    for (size_t t = 0; t < kNeighbours; ++t) {
      const int j = C[i * kNeighbours + t];
      if (j < 0) break;
      // An edge both ends chose is kept once, where its lower end chose it.
      if (j < static_cast<int>(i) && ChoseIt(&C[j * kNeighbours], static_cast<int>(i))) continue;
      const MatchPoint &p = P[i], &q = P[j];
      float dx = q.x - p.x, dy = q.y - p.y, e = Atan2(dy, dx);
      E[ne++] = MatchEdge{sqrtf(dx * dx + dy * dy), Wrap(e - p.angle), Wrap(e - q.angle), e, (p.x + q.x) / 2,
                              (p.y + q.y) / 2, static_cast<uint8_t>(i), static_cast<uint8_t>(j)};
    }
  }
  edges.resize(ne);
  // The edge table holds every edge both ways round (each edge, then it reversed), counted
  // into cells, then placed in that order.
  std::vector<uint16_t>& start = out->cell_start;  // first the count of cell k at k + 2
  auto& cells = out->fill;
  auto reversed = [](const MatchEdge& e) {
    return MatchEdge{e.length, Wrap(e.to_angle + kPi), Wrap(e.from_angle + kPi), Wrap(e.direction + kPi), e.mx, e.my, e.to, e.from};
  };
  auto cell_of = [](const MatchEdge& e) {
    return static_cast<uint16_t>(Cell(LenBin(e.length), AngleBin(e.from_angle), AngleBin(e.to_angle)));
  };
  cells.resize(2 * ne);
  for (size_t t = 0; t < ne; ++t) {
    cells[2 * t] = cell_of(edges[t]);
    cells[2 * t + 1] = cell_of(reversed(edges[t]));
    ++start[cells[2 * t] + 2];
    ++start[cells[2 * t + 1] + 2];
  }
  // Then start[k + 1] is where cell k begins; placing an entry there moves it on, so that
  // at the end it is where cell k + 1 begins, and start[k] where cell k does.
  uint16_t run = 0;
  for (int k = 2; k < kCells + 2; ++k) run = start[k] = static_cast<uint16_t>(run + start[k]);
  out->table.resize(2 * ne);
  for (size_t t = 0; t < ne; ++t) {
    out->table[start[cells[2 * t] + 1]++] = edges[t];
    out->table[start[cells[2 * t + 1] + 1]++] = reversed(edges[t]);
  }
  start.pop_back();
  BuildHull(out);
}

CompareLease::CompareLease() : w_(Pool<CompareWork>::Take()) {}
CompareLease::~CompareLease() { Pool<CompareWork>::Give(w_); }

uint32_t Score(const MatchView& va, const MatchView& vb, Alignment* alignment, MatchScratch* scratch) {
  const auto& a = va.points;
  const auto& b = vb.points;
  if (alignment) *alignment = Alignment();
  const size_t na = a.size(), nb = b.size();
  if (na < 2 || nb < 2 || va.edges.empty() || vb.edges.empty()) return 0;
  ScratchLease lease(scratch);
  MatchScratch& w = *lease.get();
  if (w.votes.empty()) w.votes.assign(static_cast<size_t>(kRotBins) * kTransBins * kTransBins, 0);
  // Every cell with a vote is in touched (it is listed before its first vote). A comparison that
  // memory ran out in left its votes behind in this scratch, which goes back to its pool or its
  // caller all the same: clear them first, so no score depends on what came before.
  for (uint32_t k : w.touched) w.votes[k] = 0;
  w.touched.clear();
  auto vote_cell = [](int r, int ty, int tx) { return (static_cast<uint32_t>(r) * kTransBins + ty) * kTransBins + tx; };
  float rc[kRotBins], rs[kRotBins];  // rotations at the centres of their bins
  for (int r = 0; r < kRotBins; ++r) rc[r] = cosf((r + 0.5f) * kRotStep), rs[r] = sinf((r + 0.5f) * kRotStep);

  // 1. Local alignments vote.
  int top = 0;
  const uint16_t* const cell_start = vb.cell_start.data();  // read through these: touched grows
  const MatchEdge* const table = vb.table.data();           // in the loop
  uint8_t* const votes = w.votes.data();
  for (const MatchEdge& ea : va.edges) {
    const float lt = kLenTol + kLenTolRel * ea.length;
    const int l0 = std::max(0, static_cast<int>((ea.length - lt) / kLenBin)), l1 = LenBin(ea.length + lt);
    const int f0 = FloorInt((ea.from_angle + kPi - kShapeAngle) / kAngleBin);
    const int f1 = FloorInt((ea.from_angle + kPi + kShapeAngle) / kAngleBin);
    const int t0 = FloorInt((ea.to_angle + kPi - kShapeAngle) / kAngleBin);
    const int t1 = FloorInt((ea.to_angle + kPi + kShapeAngle) / kAngleBin);
    for (int f = f0; f <= f1; ++f) {
      const int fw = (f + kAngleBins) & (kAngleBins - 1);
      for (int t = t0; t <= t1; ++t) {
        const int k = Cell(l0, fw, (t + kAngleBins) & (kAngleBins - 1));
        for (uint16_t c = cell_start[k], end = cell_start[k + l1 - l0 + 1]; c < end; ++c) {
          const MatchEdge& eb = table[c];
          if (!SameShape(ea, eb)) continue;
          float rot = ea.direction - eb.direction;
          if (rot < 0) rot += 2 * kPi;
          const int r = std::min(kRotBins - 1, static_cast<int>(rot / kRotStep));
          const float tx = ea.mx - (rc[r] * eb.mx - rs[r] * eb.my), ty = ea.my - (rs[r] * eb.mx + rc[r] * eb.my);
          const int bx = static_cast<int>(floorf(tx / kTransStep)) + kTransBins / 2;
          const int by = static_cast<int>(floorf(ty / kTransStep)) + kTransBins / 2;
          if (bx < 0 || by < 0 || bx >= kTransBins || by >= kTransBins) continue;
          const uint32_t cell = vote_cell(r, by, bx);
          uint8_t& v = votes[cell];
          if (v == 0) w.touched.push_back(cell);
          if (v < 255) ++v;
          top = std::max<int>(top, v);
        }
      }
    }
  }

  // 2. The strongest neighbourhoods of votes are the candidate motions (ties to the lower
  //    cell, so the result does not depend on the order of the touched list).
  struct Peak {
    int votes;
    uint32_t k;
  };
  Peak best[kPoses];
  int nbest = 0;
  const int floor_votes = std::max(top >= 2 ? 2 : 1, static_cast<int>(top * kPeakShare));
  for (uint32_t k : w.touched) {
    if (w.votes[k] < floor_votes) continue;
    const int r = static_cast<int>(k / (kTransBins * kTransBins)), by = (k / kTransBins) % kTransBins, bx = k % kTransBins;
    int v = 0;
    for (int dr = -1; dr <= 1; ++dr) {
      const int rr = (r + dr + kRotBins) % kRotBins;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = by + dy, xx = bx + dx;
          if (yy >= 0 && xx >= 0 && yy < kTransBins && xx < kTransBins) v += w.votes[vote_cell(rr, yy, xx)];
        }
    }
    const Peak pk{v, k};
    auto better = [](const Peak& x, const Peak& y) { return x.votes != y.votes ? x.votes > y.votes : x.k < y.k; };
    if (nbest < kPoses) {
      best[nbest++] = pk;
    } else if (better(pk, best[nbest - 1])) {
      best[nbest - 1] = pk;
    } else {
      continue;
    }
    for (int i = nbest - 1; i > 0 && better(best[i], best[i - 1]); --i) std::swap(best[i], best[i - 1]);
  }
  for (uint32_t k : w.touched) w.votes[k] = 0;
  w.touched.clear();

  // 3. Pairing under each candidate motion, roughly (kSeekDist, kSeekAngle); the kRefine
  //    that pair the most are refined.
  w.mate_a.assign(na, 0);
  IndexByX(a, &w);
  w.mate_b.assign(nb, 0);
  struct Tried {
    int paired;
    Pose pose;
  };
  Tried tried[kPoses];
  int ntried = 0;
  for (int i = 0; i < nbest && best[i].votes * 2 >= best[0].votes; ++i) {
    const uint32_t k = best[i].k;
    const int r = static_cast<int>(k / (kTransBins * kTransBins)), by = (k / kTransBins) % kTransBins, bx = k % kTransBins;
    Pose pose{Wrap((r + 0.5f) * kRotStep), (bx - kTransBins / 2 + 0.5f) * kTransStep, (by - kTransBins / 2 + 0.5f) * kTransStep};
    w.pairs.clear();
    PairUnder(a, b, pose, kSeekDist, kSeekAngle, false, &w);
    if (w.pairs.size() < 2) continue;
    // Kept in order, most pairs first (ties: the stronger peak).
    int at = ntried++;
    for (; at > 0 && tried[at - 1].paired < static_cast<int>(w.pairs.size()); --at) tried[at] = tried[at - 1];
    tried[at] = Tried{static_cast<int>(w.pairs.size()), Fit(a, b, w.pairs)};
  }
  w.best_pairs.clear();
  for (int i = 0; i < std::min(ntried, kRefine); ++i) {
    Pose pose = tried[i].pose;
    w.pairs.clear();
    // Refitted twice: one fit from the vote's bin centre leaves the minutiae far from the
    // centroid off by more than the pairing's reach, so they go unpaired.
    for (int fit = 0; fit < 2; ++fit) {
      PairUnder(a, b, pose, kPairDist, kPairAngle, false, &w);
      if (w.pairs.size() >= 2) pose = Fit(a, b, w.pairs);
    }
    PairUnder(a, b, pose, kPairDist, kPairAngle, true, &w);
    if (w.pairs.size() > w.best_pairs.size()) w.best_pairs.swap(w.pairs);
  }
  const int m = static_cast<int>(w.best_pairs.size());
  if (m < 2) return 0;

  // 4. The overlap under the pairs' rigid motion, and the score.
  const Pose pose = Fit(a, b, w.best_pairs);
  const float c = cosf(pose.angle), s = sinf(pose.angle);
  // a into b's frame by the inverse motion, b into a's by the motion.
  const int oa = std::max(m, Inside(a, vb, c, -s, -(c * pose.tx + s * pose.ty), s * pose.tx - c * pose.ty));
  const int ob = std::max(m, Inside(b, va, c, s, pose.tx, pose.ty));
  // Minutiae over the other view count three times as much as those outside it (the
  // outline is only a guess at the finger's edge); few pairs are held down, as few
  // minutiae pair by chance more easily, so a threshold keeps one false-match rate on
  // small and large views alike.
  const double ea = (static_cast<double>(na) + 3.0 * oa) / 4, eb = (static_cast<double>(nb) + 3.0 * ob) / 4;
  const double score = kScale * m * m / (ea * eb) * (1 - exp(-m / kFewPairs));
  if (alignment) {
    alignment->angle = pose.angle;
    alignment->tx = pose.tx;
    alignment->ty = pose.ty;
    alignment->paired = m;
  }
  return static_cast<uint32_t>(std::min(1000.0, score + 0.5));
}

}  // namespace qvmx
