// The extractor's stages, shared by extract*.cpp. Everything here works on the view
// resampled to 500 ppi, so lengths are pixels at 500 ppi (ridges ~9 px apart).
#ifndef QVMX_EXTRACT_STAGES_H
#define QVMX_EXTRACT_STAGES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {
namespace xt {

constexpr double kWorkPpi = 500;
constexpr int kBlock = 8;          // field blocks, pixels
constexpr float kMinPeriod = 5;    // ridge periods accepted, pixels
constexpr float kMaxPeriod = 15;

// A grey plane of floats, row by row.
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  void Reset(int w_, int h_) {
    w = w_;
    h = h_;
    v.assign(static_cast<size_t>(w_) * h_, 0.0f);
  }
  float& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
  float at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// The view resampled by `scale` (500 / its ppi) with area weights: each output pixel is the
// mean of the input it covers, so shrinking does not alias and enlarging interpolates.
void Resample(const uint8_t* pixels, int w, int h, double scale, Plane* out);

// Per block of kBlock pixels: the smoothed ridge orientation, its coherence, the ridge
// period and whether the block is finger.
struct Field {
  int bw = 0, bh = 0;
  std::vector<float> dx, dy;       // unit ridge direction (image axes, y down), sign arbitrary
  std::vector<float> coherence;    // 0..1
  std::vector<float> period;       // pixels
  std::vector<uint8_t> mask;       // 1 = finger
  bool finger(int x, int y) const { return mask[static_cast<size_t>(y / kBlock) * bw + x / kBlock] != 0; }
  size_t block(int x, int y) const { return static_cast<size_t>(y / kBlock) * bw + x / kBlock; }
};
void EstimateField(const Plane& img, Field* f);

// Contextual filtering: across the ridges a zero-mean band-pass tuned to the local period
// (an even Gabor profile), along them a Gaussian that bridges small breaks. The response
// is negative on ridges, positive in valleys, 0 off the finger. clarity receives, per
// block, the mean response amplitude over the image's median (0 off the finger).
void Enhance(const Plane& img, const Field& f, Plane* out, std::vector<float>* clarity);

// One-pixel ridge lines: 1 on the line. Works in place on a 0/1 grid with a 0 frame.
void Thin(std::vector<uint8_t>* grid, int w, int h);

// Removes 8-connected components of `value` smaller than min_size (they take 1 - value).
void RemoveSmall(std::vector<uint8_t>* grid, int w, int h, uint8_t value, int min_size);

// The line graph: endings, junctions (adjacent fork pixels taken together) and the lines
// between them. Its storage is a few flat arrays, so building it over and over (pruning
// rounds, one view after another) allocates the same few blocks each time.
struct NodeLines {  // the lines at a node: the first kKept of them, and how many there are
  static constexpr size_t kKept = 4;
  int v[kKept] = {0, 0, 0, 0};
  size_t n = 0;
  void push_back(int line) {
    if (n < kKept) v[n] = line;
    ++n;
  }
  size_t size() const { return n; }
  int operator[](size_t i) const { return v[i]; }
  const int* begin() const { return v; }
  const int* end() const { return v + (n < kKept ? n : kKept); }
};
struct Node {
  float x = 0, y = 0;
  bool ending = false;
  NodeLines lines;  // indices into Graph::lines
};
struct PixelRun {  // a line's pixels, inside Graph::pixels
  const int* p = nullptr;
  size_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  int operator[](size_t i) const { return p[i]; }
  const int* begin() const { return p; }
  const int* end() const { return p + n; }
};
struct Line {
  int a = -1, b = -1;  // nodes; b = -1 for a line that runs into nothing (a ring)
  size_t first = 0;    // where its pixels start in Graph::pixels
  PixelRun pixels;     // from a's side to b's, excluding node pixels
};
struct Graph {
  std::vector<Node> nodes;
  std::vector<Line> lines;
  std::vector<int> pixels;     // every line's pixels, line after line
  std::vector<int> node_of;    // per pixel: node index, -1 when none
};
void BuildGraph(const std::vector<uint8_t>& skel, int w, int h, Graph* g);

// What the pruning removes, lengths in pixels.
struct Pruning {
  int spur;      // an ending's line shorter than this before a junction
  int piece;     // a line with an ending at both ends shorter than this
  int bridge;    // a line between two junctions shorter than this, across the flow or doubled
};
// Erases spurs, short pieces, bridges and the lines of small holes from the skeleton until
// none is left (a few rounds), leaving g built on what remains.
void Prune(const Field& f, const Pruning& p, std::vector<uint8_t>* skel, int w, int h, Graph* g);

}  // namespace xt
}  // namespace qvmx

#endif
