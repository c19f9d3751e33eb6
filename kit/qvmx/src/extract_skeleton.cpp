// Ridge lines: thinning, the graph of endings, junctions and the lines between them, and
// the pruning of what binarisation noise leaves (spurs, short pieces, bridges, holes).
#include <math.h>

#include <algorithm>

#include "extract_stages.h"

namespace qvmx {
namespace xt {
namespace {

const int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};  // N, NE, E, SE, S, SW, W, NW (clockwise)
const int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int Neighbours(const std::vector<uint8_t>& g, int w, size_t i) {
  const uint8_t* p = &g[i];
  return (p[-w] != 0) | (p[1 - w] != 0) << 1 | (p[1] != 0) << 2 | (p[1 + w] != 0) << 3 | (p[w] != 0) << 4 |
         (p[w - 1] != 0) << 5 | (p[-1] != 0) << 6 | (p[-1 - w] != 0) << 7;
}

int Count(int m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}

// Zhang-Suen deletion tables of the two sub-iterations, indexed by the neighbour bits.
struct ThinTables {
  uint8_t del[2][256];
  ThinTables() {
    for (int m = 0; m < 256; ++m) {
      int p[8];
      for (int k = 0; k < 8; ++k) p[k] = (m >> k) & 1;
      int b = Count(m), a = 0;
      for (int k = 0; k < 8; ++k) a += !p[k] && p[(k + 1) % 8];
      bool ok = b >= 2 && b <= 6 && a == 1;
      del[0][m] = ok && !(p[0] && p[2] && p[4]) && !(p[2] && p[4] && p[6]);
      del[1][m] = ok && !(p[0] && p[2] && p[6]) && !(p[0] && p[4] && p[6]);
      // Groups of touching neighbours: ring neighbours touch, and so do two side
      // neighbours a quarter turn apart (N and E meet at a corner).
      int label[8], groups = 0;
      for (int k = 0; k < 8; ++k) label[k] = -1;
      for (int k = 0; k < 8; ++k) {
        if (!p[k] || label[k] >= 0) continue;
        int stack[8], top = 0;
        stack[top++] = k;
        label[k] = groups;
        while (top) {
          int c = stack[--top];
          int near[4] = {(c + 1) % 8, (c + 7) % 8, c % 2 ? -1 : (c + 2) % 8, c % 2 ? -1 : (c + 6) % 8};
          for (int q : near)
            if (q >= 0 && p[q] && label[q] < 0) label[q] = groups, stack[top++] = q;
        }
        ++groups;
      }
      this->groups[m] = static_cast<uint8_t>(groups);
    }
  }
  uint8_t groups[256];
};

}  // namespace

void RemoveSmall(std::vector<uint8_t>* grid, int w, int h, uint8_t value, int min_size) {
  // A search stops once it has min_size pixels or meets a pixel known to lie in a large
  // component; every pixel it reached is then known large too. So no pixel is searched
  // from more than a few times and the big components are never walked whole.
  enum : uint8_t { kUnseen = 0, kLarge = 1, kMark = 2 };
  std::vector<uint8_t> state(grid->size(), kUnseen);
  std::vector<int> stack, comp;  // neither outgrows min_size neighbourhoods
  stack.reserve(static_cast<size_t>(min_size) * 8 + 8);
  comp.reserve(static_cast<size_t>(min_size) + 8);
  for (size_t start = 0; start < grid->size(); ++start) {
    if (state[start] != kUnseen || (*grid)[start] != value) continue;
    comp.assign(1, static_cast<int>(start));
    stack.assign(1, static_cast<int>(start));
    state[start] = kMark;
    bool large = false;
    while (!stack.empty() && !large) {
      int c = stack.back();
      stack.pop_back();
      int cx = c % w, cy = c / w;
      for (int k = 0; k < 8 && !large; ++k) {
        int nx = cx + kDx[k], ny = cy + kDy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        size_t n = static_cast<size_t>(ny) * w + nx;
        if ((*grid)[n] != value || state[n] == kMark) continue;
        if (state[n] == kLarge) {
          large = true;
          break;
        }
        state[n] = kMark;
        comp.push_back(static_cast<int>(n));
        stack.push_back(static_cast<int>(n));
        large = static_cast<int>(comp.size()) >= min_size;
      }
    }
    for (int c : comp) {
      state[static_cast<size_t>(c)] = large ? kLarge : kMark;
      if (!large) (*grid)[static_cast<size_t>(c)] = static_cast<uint8_t>(1 - value);
    }
  }
}

void Thin(std::vector<uint8_t>* grid, int w, int h) {
  static const ThinTables tables;
  std::vector<uint8_t>& g = *grid;
  std::vector<int> on, keep, kill;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (g[static_cast<size_t>(y) * w + x]) on.push_back(y * w + x);
  for (bool changed = true; changed;) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      kill.clear();
      for (int i : on)
        if (tables.del[pass][Neighbours(g, w, static_cast<size_t>(i))]) kill.push_back(i);
      if (kill.empty()) continue;
      for (int i : kill) g[static_cast<size_t>(i)] = 0;
      changed = true;
      keep.clear();
      for (int i : on)
        if (g[static_cast<size_t>(i)]) keep.push_back(i);
      on.swap(keep);
    }
  }
  // Staircase corners and fork blobs: a pixel whose line neighbours still touch one another
  // without it is not needed; taken away one at a time, they leave line pixels with exactly
  // two neighbours.
  for (int pass = 0; pass < 2; ++pass)
    for (int i : on) {
      if (!g[static_cast<size_t>(i)]) continue;
      int m = Neighbours(g, w, static_cast<size_t>(i));
      if (Count(m) >= 2 && tables.groups[m] == 1) g[static_cast<size_t>(i)] = 0;
    }
}

void BuildGraph(const std::vector<uint8_t>& skel, int w, int h, Graph* g) {
  const size_t n = skel.size();
  g->nodes.clear();
  g->lines.clear();
  g->pixels.clear();
  g->node_of.assign(n, -1);
  std::vector<uint8_t> nbc(n, 0);
  std::vector<int> pixels;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (!skel[i]) continue;
      nbc[i] = static_cast<uint8_t>(Count(Neighbours(skel, w, i)));
      pixels.push_back(static_cast<int>(i));
    }
  // Nodes: endings one pixel each, junctions a group of touching fork pixels.
  std::vector<int> members, stack;  // node pixels, node after node
  std::vector<size_t> member_start;
  for (int p : pixels) {
    size_t i = static_cast<size_t>(p);
    if (nbc[i] == 2 || nbc[i] == 0 || g->node_of[i] >= 0) continue;
    int id = static_cast<int>(g->nodes.size());
    g->nodes.emplace_back();
    member_start.push_back(members.size());
    g->nodes.back().ending = nbc[i] == 1;
    g->node_of[i] = id;
    stack.assign(1, p);
    double sx = 0, sy = 0;
    while (!stack.empty()) {
      int c = stack.back();
      stack.pop_back();
      members.push_back(c);
      sx += c % w;
      sy += c / w;
      if (nbc[static_cast<size_t>(c)] == 1) continue;
      for (int k = 0; k < 8; ++k) {
        size_t q = static_cast<size_t>(c + kDy[k] * w + kDx[k]);
        if (!skel[q] || nbc[q] < 3 || g->node_of[q] >= 0) continue;
        g->node_of[q] = id;
        stack.push_back(static_cast<int>(q));
      }
    }
    const double count = static_cast<double>(members.size() - member_start.back());
    g->nodes.back().x = static_cast<float>(sx / count);
    g->nodes.back().y = static_cast<float>(sy / count);
  }
  // Lines: from each node pixel along two-neighbour pixels to the next node.
  std::vector<uint8_t> visited(n, 0);
  member_start.push_back(members.size());
  for (size_t id = 0; id < g->nodes.size(); ++id) {
    for (size_t m = member_start[id]; m < member_start[id + 1]; ++m) {
      const int p = members[m];
      for (int k = 0; k < 8; ++k) {
        size_t q = static_cast<size_t>(p + kDy[k] * w + kDx[k]);
        if (!skel[q]) continue;
        int other = g->node_of[q];
        if (other >= 0) {
          // Two nodes side by side: an ending on a junction or a two-pixel piece.
          if (other == static_cast<int>(id) || other < static_cast<int>(id)) continue;
          if (!g->nodes[id].ending && !g->nodes[static_cast<size_t>(other)].ending) continue;
          Line l;
          l.a = static_cast<int>(id);
          l.b = other;
          g->lines.push_back(l);
          continue;
        }
        if (nbc[q] != 2 || visited[q]) continue;
        Line l;
        l.a = static_cast<int>(id);
        l.first = g->pixels.size();
        size_t prev = static_cast<size_t>(p), cur = q;
        for (;;) {
          visited[cur] = 1;
          g->pixels.push_back(static_cast<int>(cur));
          size_t next = n;  // a line pixel has two neighbours: where it came from, and this
          for (int j = 0; j < 8 && next == n; ++j) {
            size_t r = static_cast<size_t>(static_cast<long>(cur) + kDy[j] * w + kDx[j]);
            if (skel[r] && r != prev) next = r;
          }
          if (next == n) break;
          if (g->node_of[next] >= 0) {
            l.b = g->node_of[next];
            break;
          }
          if (visited[next]) break;
          prev = cur;
          cur = next;
        }
        l.pixels.n = g->pixels.size() - l.first;
        g->lines.push_back(l);
      }
    }
  }
  for (size_t i = 0; i < g->lines.size(); ++i) {
    g->lines[i].pixels.p = g->pixels.data() + g->lines[i].first;  // the storage is final now
    g->nodes[static_cast<size_t>(g->lines[i].a)].lines.push_back(static_cast<int>(i));
    if (g->lines[i].b >= 0 && g->lines[i].b != g->lines[i].a)
      g->nodes[static_cast<size_t>(g->lines[i].b)].lines.push_back(static_cast<int>(i));
  }
}

void Prune(const Field& f, const Pruning& p, std::vector<uint8_t>* skel, int w, int h, Graph* g) {
  std::vector<int> erase;
  for (int round = 0; round < 4; ++round) {
    BuildGraph(*skel, w, h, g);
    erase.clear();
    for (size_t li = 0; li < g->lines.size(); ++li) {
      const Line& l = g->lines[li];
      if (l.b < 0) continue;
      const Node& a = g->nodes[static_cast<size_t>(l.a)];
      const Node& b = g->nodes[static_cast<size_t>(l.b)];
      const int len = static_cast<int>(l.pixels.size()) + 1;
      auto node_pixels = [&](int id) {
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const Node& nd = g->nodes[static_cast<size_t>(id)];
            int x = static_cast<int>(lroundf(nd.x)) + dx, y = static_cast<int>(lroundf(nd.y)) + dy;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            size_t i = static_cast<size_t>(y) * w + x;
            if (g->node_of[i] == id) erase.push_back(static_cast<int>(i));
          }
      };
      if (a.ending != b.ending) {
        if (len >= p.spur) continue;
        erase.insert(erase.end(), l.pixels.begin(), l.pixels.end());
        node_pixels(a.ending ? l.a : l.b);
      } else if (a.ending) {
        if (len >= p.piece) continue;
        erase.insert(erase.end(), l.pixels.begin(), l.pixels.end());
        node_pixels(l.a);
        node_pixels(l.b);
      } else if (l.a == l.b) {
        if (len < 3 * p.bridge) erase.insert(erase.end(), l.pixels.begin(), l.pixels.end());
      } else if (len < p.bridge && !l.pixels.empty()) {
        bool doubled = false;
        for (int other : a.lines) {
          const Line& o = g->lines[static_cast<size_t>(other)];
          doubled |= static_cast<size_t>(other) != li && ((o.a == l.a && o.b == l.b) || (o.a == l.b && o.b == l.a));
        }
        float vx = b.x - a.x, vy = b.y - a.y, vl = sqrtf(vx * vx + vy * vy);
        size_t blk = f.block(static_cast<int>((a.x + b.x) / 2), static_cast<int>((a.y + b.y) / 2));
        bool across = vl > 0 && fabsf(vx * f.dx[blk] + vy * f.dy[blk]) < 0.7f * vl;
        // Of a hole's two lines only one goes, so the ridge stays whole.
        if (doubled && !across) {
          bool shorter = true;
          for (int other : a.lines) {
            const Line& o = g->lines[static_cast<size_t>(other)];
            if (static_cast<size_t>(other) != li && ((o.a == l.a && o.b == l.b) || (o.a == l.b && o.b == l.a)))
              shorter &= l.pixels.size() < o.pixels.size() || (l.pixels.size() == o.pixels.size() && li < static_cast<size_t>(other));
          }
          if (!shorter) continue;
        }
        if (across || doubled) erase.insert(erase.end(), l.pixels.begin(), l.pixels.end());
      }
    }
    if (erase.empty()) break;
    for (int i : erase) (*skel)[static_cast<size_t>(i)] = 0;
  }
  BuildGraph(*skel, w, h, g);
}

}  // namespace xt
}  // namespace qvmx
