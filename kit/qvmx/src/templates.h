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
  float x, y;        // pixels at 500 ppi
  float angle;       // radians
  float cos_a, sin_a;
  uint8_t type;
};
struct MatchView {
  std::vector<MatchPoint> points;  // relative to the view's centroid, in x order
  float cx = 0, cy = 0;            // the centroid, at 500 ppi
  float sx = 1, sy = 1;            // record pixels to 500 ppi
};
void PrepareView(const FmdRecord& record, size_t view, MatchView* out);

// A rigid alignment of b onto a: a ~ R(angle) * b + (tx, ty).
struct Alignment {
  float angle = 0, tx = 0, ty = 0;
  int paired = 0;
};
// The matcher's working memory. One serves one comparison at a time; identification reuses
// one over the whole gallery (its vote array is left zero after each use).
struct MatchScratch {
  struct Cand {
    float d2;
    int i, j;
  };
  std::vector<uint16_t> votes;
  std::vector<uint32_t> touched;
  std::vector<Cand> cands;
  std::vector<uint8_t> used_a, used_b;
  std::vector<std::pair<int, int>> pairs;
};
// Similarity 0..1000, higher is more alike; 0 when either view has no minutiae. Without a
// scratch the call uses memory of its own.
uint32_t Score(const MatchView& a, const MatchView& b, Alignment* alignment = nullptr,
               MatchScratch* scratch = nullptr);

}  // namespace qvmx

#endif
