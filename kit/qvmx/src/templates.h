// Inside the template half: extraction engines, the matcher and enrollment state.
#ifndef QVMX_TEMPLATES_H
#define QVMX_TEMPLATES_H

#include <stddef.h>
#include <stdint.h>

#include <utility>
#include <vector>

#include "fmd_record.h"
#include "internal.h"

namespace qvmx {

// Extraction engines: 0 the default, 1 stricter pruning (fewer, surer minutiae).
constexpr uint32_t kEngineDefault = 0;
constexpr uint32_t kEngineStrict = 1;
uint32_t CurrentEngine();
void SetEngine(uint32_t engine);

constexpr size_t kMaxMinutiaePerView = 100;  // a one-view record stays within 26 + 4 + 600 + 2 bytes
constexpr size_t kMinMinutiae = 8;           // fewer: QVMX_E_NO_MINUTIAE
constexpr uint32_t kMinExtractSide = 64;    // image sides accepted for extraction, and the
constexpr uint32_t kMaxExtractSide = 2048;  // largest side the extractor works at (~30 bytes a pixel)

// Minutiae of one grey view, best first by nothing in particular: sorted by y, then x.
// quality receives the view's quality (0..100). QVMX_E_INVALID_PARAMETER for sizes out of
// range; fewer than kMinMinutiae is not an error here.
int32_t ExtractMinutiae(const GrayView& view, uint32_t engine, std::vector<Minutia>* minutiae,
                        uint8_t* quality);

// Matcher: a view prepared once (identification compares one probe with many views).
struct MatchPoint {
  float x, y;     // pixels at 500 ppi, from the view's centroid
  float angle;    // radians, in the image frame (y down)
  uint8_t type;
  uint8_t quality;
};
// An edge between two near minutiae, described so that it does not change when the finger
// turns or moves: its length and its direction seen from each end's own direction.
struct MatchEdge {
  // Left unset: PrepareView writes every edge it makes room for, and sizing a view's arrays
  // then costs no pass over them.
  MatchEdge() {}
  MatchEdge(float length_, float from_angle_, float to_angle_, float direction_, float mx_, float my_, uint8_t from_,
            uint8_t to_)
      : length(length_), from_angle(from_angle_), to_angle(to_angle_), direction(direction_), mx(mx_), my(my_),
        from(from_), to(to_) {}
  float length;
  float from_angle;  // the edge's direction minus the from point's, -pi..pi
  float to_angle;    // the edge's direction minus the to point's
  float direction;   // the edge's own direction in the view
  float mx, my;      // its midpoint
  uint8_t from, to;  // indices into points
};
// One side of a view's outline: inside is nx * x + ny * y <= c.
struct HullSide {
  float nx, ny, c;
};
struct MatchView {
  std::vector<MatchPoint> points;    // in (x, y) order
  std::vector<MatchEdge> edges;      // each point to its nearest neighbours, each edge once
  std::vector<uint16_t> cell_start;  // every edge both ways round, by shape: cell k holds
  std::vector<MatchEdge> table;      //   table[cell_start[k] .. cell_start[k + 1])
  std::vector<HullSide> hull;        // the outline (convex hull) of the points; empty for
                                     // fewer than three points off one line
  float inside_radius = 0;           // points nearer the centroid than this are inside the
                                     // outline grown by Score's margin (0: no outline)
  float cx = 0, cy = 0;              // the centroid, at 500 ppi
  float sx = 1, sy = 1;              // record pixels to 500 ppi
  // PrepareView's working memory, kept so that preparing views into one MatchView again
  // and again allocates nothing.
  std::vector<int> chosen;
  std::vector<uint16_t> fill;
  std::vector<std::pair<float, float>> outline;
};
// Per-view work (edges, their table, the outline): done once, read by every comparison.
void PrepareView(const FmdRecord& record, size_t view, MatchView* out);

// A rigid alignment of b onto a: a ~ R(angle) * b + (tx, ty), in centred 500-ppi points.
struct Alignment {
  float angle = 0, tx = 0, ty = 0;
  int paired = 0;
};
// The matcher's working memory. One serves one comparison at a time; identification reuses
// one over the whole gallery (its vote array is left zero after each use). It carries
// nothing from one comparison to the next, so each thread needs only its own.
struct MatchScratch {
  struct Cand {
    float err;
    uint16_t i, j;
  };
  struct Offset {
    float x, y, dx, dy;
  };
  std::vector<uint8_t> votes;     // motions voted for (at most 255 each); all zero between uses
  std::vector<uint32_t> touched;  // cells of votes that are not zero
  std::vector<uint8_t> mate_a, mate_b;
  std::vector<Cand> cands;
  std::vector<uint16_t> x_from;  // the first of a's points at or right of each x step
  float x_origin = 0;
  std::vector<Offset> offsets;
  std::vector<std::pair<int, int>> pairs, best_pairs;
};
// Similarity 0..1000, higher is more alike; 0 when either view has fewer than two
// minutiae or no edges. Without a scratch the call uses memory of its own. Views are only
// read, so any number of threads may compare at once, each with its own scratch.
uint32_t Score(const MatchView& a, const MatchView& b, Alignment* alignment = nullptr,
               MatchScratch* scratch = nullptr);

// What one comparison of two records works in, lent from a pool: once grown, comparing
// again allocates nothing for the prepared views or the matcher.
struct CompareWork {
  FmdRecord records[2];
  MatchView views[2];
  MatchScratch match;
};
class CompareLease {
 public:
  CompareLease();
  ~CompareLease();
  CompareLease(const CompareLease&) = delete;
  CompareLease& operator=(const CompareLease&) = delete;
  CompareWork& get() const { return *w_; }

 private:
  CompareWork* w_;
};

}  // namespace qvmx

#endif
