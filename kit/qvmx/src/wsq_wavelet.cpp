// The subband layout and the wavelet passes of the codec.
//
// The image is split into 64 subbands by 20 splits, each filtering a rectangle along its rows
// and then along its columns with the 9/7 pair and keeping every other sample:
//   split 0     the image -> I0 (top left), I1, I2, I3 (bottom right);
//   split 1     I0 -> A0..A3;  splits 2, 3: I1 -> subbands 52..55, I2 -> 56..59; I3 is not
//               split again: its quarters are subbands 60..63, never coded;
//   splits 4, 5 A1 -> B0..B3, A2 -> C0..C3; splits 6..13: each Bi -> 19 + 4i.., each Ci -> 35 + 4i..;
//   split 14    A0 -> D0..D3; split 15: D0 -> E0 and subbands 4, 5, 6; splits 16..18: D1..D3
//               -> 7..10, 11..14, 15..18; split 19: E0 -> subbands 0..3;
//   A3 is subband 51.
// Quarters are numbered top left, top right, bottom left, bottom right. A quarter right of
// (below) its parent's split came out of a high half and is split with its high half first.
//
// Each pass is separable and works on contiguous memory: a row is split into its even and odd
// samples (with the borders mirrored) and filtered in polyphase form; columns are filtered in
// strips of up to 64 adjacent columns, whole rows of a strip at a time, so the inner loops run
// over contiguous floats and vectorise. Borders are extended by whole-sample symmetry (the
// sample at the edge is the mirror), which keeps the subbands of odd lengths consistent.
#include <string.h>

#include <algorithm>
#include <vector>

#include "wsq_internal.h"

namespace qvmx {
namespace wsq {

namespace {

void Quarter(const Rect& r, bool flip_x, bool flip_y, Rect q[4]) {
  const uint32_t left = flip_x ? r.w / 2 : (r.w + 1) / 2;
  const uint32_t top = flip_y ? r.h / 2 : (r.h + 1) / 2;
  q[0] = {r.x, r.y, left, top};
  q[1] = {r.x + left, r.y, r.w - left, top};
  q[2] = {r.x, r.y + top, left, r.h - top};
  q[3] = {r.x + left, r.y + top, r.w - left, r.h - top};
}

// Index of sample k of a line of n samples extended by whole-sample symmetry.
inline uint32_t Reflect(int64_t k, uint32_t n) {
  if (k >= 0 && k < n) return static_cast<uint32_t>(k);
  if (n <= 1) return 0;
  const int64_t period = 2 * (static_cast<int64_t>(n) - 1);
  k %= period;
  if (k < 0) k += period;
  if (k >= n) k = period - k;
  return static_cast<uint32_t>(k);
}

// Analysis halves (lowpass l, highpass h) and synthesis halves (lowpass gl from the analysis
// highpass, highpass gh from the analysis lowpass, alternating in sign), in float.
struct Taps {
  float l[5], h[4], gl[4], gh[5];
  explicit Taps(const Filters& f) {
    for (int k = 0; k < 5; ++k) {
      l[k] = static_cast<float>(f.h0[k]);
      gh[k] = static_cast<float>(k % 2 ? -f.h0[k] : f.h0[k]);
    }
    for (int k = 0; k < 4; ++k) {
      h[k] = static_cast<float>(f.h1[k]);
      gl[k] = static_cast<float>(k % 2 ? -f.h1[k] : f.h1[k]);
    }
  }
};

constexpr uint32_t kStrip = 64;

// --- rows ---------------------------------------------------------------------------------

void ForwardRow(const Taps& t, float* x, uint32_t n, bool flip, float* work) {
  const uint32_t ne = (n + 1) / 2, no = n / 2;
  float* E = work + 2;
  float* O = work + ne + 6;
  for (uint32_t i = 0; i < ne; ++i) E[i] = x[2 * i];
  for (uint32_t i = 0; i < no; ++i) O[i] = x[2 * i + 1];
  for (int64_t i : {int64_t{-2}, int64_t{-1}, int64_t{ne}, int64_t{ne} + 1}) E[i] = x[Reflect(2 * i, n)];
  for (int64_t i : {int64_t{-2}, int64_t{-1}, int64_t{no}, int64_t{no} + 1}) O[i] = x[Reflect(2 * i + 1, n)];
  float* __restrict lo = x + (flip ? no : 0);
  float* __restrict hi = x + (flip ? 0 : ne);
  const float l0 = t.l[0], l1 = t.l[1], l2 = t.l[2], l3 = t.l[3], l4 = t.l[4];
  for (int i = 0; i < static_cast<int>(ne); ++i)
    lo[i] = l0 * E[i] + l1 * (O[i - 1] + O[i]) + l2 * (E[i - 1] + E[i + 1]) + l3 * (O[i - 2] + O[i + 1]) +
            l4 * (E[i - 2] + E[i + 2]);
  const float h0 = t.h[0], h1 = t.h[1], h2 = t.h[2], h3 = t.h[3];
  for (int i = 0; i < static_cast<int>(no); ++i)
    hi[i] = h0 * O[i] + h1 * (E[i] + E[i + 1]) + h2 * (O[i - 1] + O[i + 1]) + h3 * (E[i - 1] + E[i + 2]);
}

void InverseRow(const Taps& t, float* x, uint32_t n, bool flip, float* work) {
  const uint32_t ne = (n + 1) / 2, no = n / 2;
  const float* lo = x + (flip ? no : 0);
  const float* hi = x + (flip ? 0 : ne);
  float* L = work + 2;
  float* H = work + ne + 6;
  memcpy(L, lo, ne * sizeof(float));
  if (no) memcpy(H, hi, no * sizeof(float));
  for (int64_t i : {int64_t{-2}, int64_t{-1}, int64_t{ne}, int64_t{ne} + 1}) L[i] = lo[Reflect(2 * i, n) / 2];
  for (int64_t i : {int64_t{-2}, int64_t{-1}, int64_t{no}, int64_t{no} + 1})
    H[i] = no ? hi[(Reflect(2 * i + 1, n) - 1) / 2] : 0.0f;
  // Each output sums its lowpass terms and then its highpass terms, one at a time from the
  // lowest sample up: the order the standard's reference decoder adds them in, so every
  // rounding falls as there.
  const float a0 = t.gl[0], a1 = t.gl[1], a2 = t.gl[2], a3 = t.gl[3];
  const float b0 = t.gh[0], b1 = t.gh[1], b2 = t.gh[2], b3 = t.gh[3], b4 = t.gh[4];
  float* __restrict out = x;
  auto even = [&](int m) {
    float v = L[m - 1] * a2;
    v += L[m] * a0;
    v += L[m + 1] * a2;
    v += H[m - 2] * b3;
    v += H[m - 1] * b1;
    v += H[m] * b1;
    v += H[m + 1] * b3;
    return v;
  };
  for (int m = 0; m < static_cast<int>(no); ++m) {
    out[2 * m] = even(m);
    float v = L[m - 1] * a3;
    v += L[m] * a1;
    v += L[m + 1] * a1;
    v += L[m + 2] * a3;
    v += H[m - 2] * b4;
    v += H[m - 1] * b2;
    v += H[m] * b0;
    v += H[m + 1] * b2;
    v += H[m + 2] * b4;
    out[2 * m + 1] = v;
  }
  if (ne > no) out[2 * (ne - 1)] = even(static_cast<int>(ne) - 1);
}

// --- columns, in strips -------------------------------------------------------------------

// Taps over rows of a strip, one pass per output row: dst[j] = c0 * m[j] plus, for each
// pair k, c[k] * (a_k[j] + b_k[j]).
inline void Taps3(float* __restrict dst, uint32_t s, float c0, const float* __restrict m, float c1,
                  const float* __restrict a1, const float* __restrict b1, float c2, const float* __restrict a2,
                  const float* __restrict b2, float c3, const float* __restrict a3, const float* __restrict b3) {
  for (uint32_t j = 0; j < s; ++j)
    dst[j] = c0 * m[j] + c1 * (a1[j] + b1[j]) + c2 * (a2[j] + b2[j]) + c3 * (a3[j] + b3[j]);
}

inline void Taps4(float* __restrict dst, uint32_t s, float c0, const float* __restrict m, float c1,
                  const float* __restrict a1, const float* __restrict b1, float c2, const float* __restrict a2,
                  const float* __restrict b2, float c3, const float* __restrict a3, const float* __restrict b3,
                  float c4, const float* __restrict a4, const float* __restrict b4) {
  for (uint32_t j = 0; j < s; ++j)
    dst[j] = c0 * m[j] + c1 * (a1[j] + b1[j]) + c2 * (a2[j] + b2[j]) + c3 * (a3[j] + b3[j]) + c4 * (a4[j] + b4[j]);
}

// The synthesis sums over rows of a strip, term after term in the order given (the
// reference decoder's): dst[j] = p[0][j] * c[0] + p[1][j] * c[1] + ... from the left.
template <int N>
inline void Sum(float* __restrict dst, uint32_t s, const float* const (&p)[N], const float (&c)[N]) {
  for (uint32_t j = 0; j < s; ++j) {
    float v = p[0][j] * c[0];
    for (int k = 1; k < N; ++k) v += p[k][j] * c[k];
    dst[j] = v;
  }
}

void ForwardColumns(const Taps& t, float* base, uint32_t stride, uint32_t s, uint32_t n, bool flip, float* temp) {
  const uint32_t ne = (n + 1) / 2, no = n / 2;
  auto row = [&](int64_t k) -> const float* { return base + static_cast<size_t>(Reflect(k, n)) * stride; };
  for (uint32_t i = 0; i < ne; ++i) {
    const int64_t c = 2 * static_cast<int64_t>(i);
    Taps4(temp + static_cast<size_t>((flip ? no : 0) + i) * s, s, t.l[0], row(c), t.l[1], row(c - 1), row(c + 1),
          t.l[2], row(c - 2), row(c + 2), t.l[3], row(c - 3), row(c + 3), t.l[4], row(c - 4), row(c + 4));
  }
  for (uint32_t i = 0; i < no; ++i) {
    const int64_t c = 2 * static_cast<int64_t>(i) + 1;
    Taps3(temp + static_cast<size_t>((flip ? 0 : ne) + i) * s, s, t.h[0], row(c), t.h[1], row(c - 1), row(c + 1),
          t.h[2], row(c - 2), row(c + 2), t.h[3], row(c - 3), row(c + 3));
  }
  for (uint32_t i = 0; i < n; ++i)
    memcpy(base + static_cast<size_t>(i) * stride, temp + static_cast<size_t>(i) * s, s * sizeof(float));
}

void InverseColumns(const Taps& t, float* base, uint32_t stride, uint32_t s, uint32_t n, bool flip, float* temp,
                    const float* zeros) {
  const uint32_t ne = (n + 1) / 2, no = n / 2;
  const float* lo = base + static_cast<size_t>(flip ? no : 0) * stride;
  const float* hi = base + static_cast<size_t>(flip ? 0 : ne) * stride;
  auto L = [&](int64_t i) -> const float* { return lo + static_cast<size_t>(Reflect(2 * i, n) / 2) * stride; };
  auto H = [&](int64_t i) -> const float* {
    return no ? hi + static_cast<size_t>((Reflect(2 * i + 1, n) - 1) / 2) * stride : zeros;
  };
  const float ce[7] = {t.gl[2], t.gl[0], t.gl[2], t.gh[3], t.gh[1], t.gh[1], t.gh[3]};
  const float co[9] = {t.gl[3], t.gl[1], t.gl[1], t.gl[3], t.gh[4], t.gh[2], t.gh[0], t.gh[2], t.gh[4]};
  for (int64_t m = 0; m < ne; ++m) {
    // Even output 2m: lowpass L[m-1..m+1], then highpass H[m-2..m+1].
    const float* const pe[7] = {L(m - 1), L(m), L(m + 1), H(m - 2), H(m - 1), H(m), H(m + 1)};
    Sum(temp + static_cast<size_t>(2 * m) * s, s, pe, ce);
    // Odd output 2m+1: lowpass L[m-1..m+2], then highpass H[m-2..m+2].
    if (m < no) {
      const float* const po[9] = {L(m - 1), L(m), L(m + 1), L(m + 2), H(m - 2), H(m - 1), H(m), H(m + 1), H(m + 2)};
      Sum(temp + static_cast<size_t>(2 * m + 1) * s, s, po, co);
    }
  }
  for (uint32_t i = 0; i < n; ++i)
    memcpy(base + static_cast<size_t>(i) * stride, temp + static_cast<size_t>(i) * s, s * sizeof(float));
}

struct Work {
  std::vector<float> line, strip, zeros;
  explicit Work(uint32_t width, uint32_t height)
      : line(std::max(width, height) + 16), strip(static_cast<size_t>(height) * kStrip + 16), zeros(kStrip, 0.0f) {}
};

void RowsPass(const Taps& t, const Split& sp, float* plane, uint32_t width, bool forward, Work* w) {
  for (uint32_t y = 0; y < sp.r.h; ++y) {
    float* x = plane + static_cast<size_t>(sp.r.y + y) * width + sp.r.x;
    if (forward) ForwardRow(t, x, sp.r.w, sp.flip_x, w->line.data());
    else InverseRow(t, x, sp.r.w, sp.flip_x, w->line.data());
  }
}

void ColumnsPass(const Taps& t, const Split& sp, float* plane, uint32_t width, bool forward, Work* w) {
  for (uint32_t x0 = 0; x0 < sp.r.w; x0 += kStrip) {
    const uint32_t s = std::min(kStrip, sp.r.w - x0);
    float* base = plane + static_cast<size_t>(sp.r.y) * width + sp.r.x + x0;
    if (forward) ForwardColumns(t, base, width, s, sp.r.h, sp.flip_y, w->strip.data());
    else InverseColumns(t, base, width, s, sp.r.h, sp.flip_y, w->strip.data(), w->zeros.data());
  }
}

}  // namespace

void BuildLayout(uint32_t width, uint32_t height, Layout* out) {
  static const bool kFlipX[4] = {false, true, false, true};
  static const bool kFlipY[4] = {false, false, true, true};
  int n = 0;
  // Records a split of r (quarter q of its parent) and gives its quarters.
  auto split = [&](const Rect& r, int q, Rect quarters[4]) {
    Split& s = out->splits[n++];
    s.r = r;
    s.flip_x = kFlipX[q];
    s.flip_y = kFlipY[q];
    Quarter(r, s.flip_x, s.flip_y, quarters);
  };
  auto bands = [&](const Rect quarters[4], int first) {
    for (int i = 0; i < 4; ++i) out->bands[first + i] = quarters[i];
  };
  Rect I[4], A[4], B[4], C[4], D[4], E[4], q[4];
  split(Rect{0, 0, width, height}, 0, I);
  split(I[0], 0, A);
  split(I[1], 1, q);
  bands(q, 52);
  split(I[2], 2, q);
  bands(q, 56);
  Quarter(I[3], true, true, q);
  bands(q, 60);
  split(A[1], 1, B);
  split(A[2], 2, C);
  for (int i = 0; i < 4; ++i) {
    split(B[i], i, q);
    bands(q, 19 + 4 * i);
  }
  for (int i = 0; i < 4; ++i) {
    split(C[i], i, q);
    bands(q, 35 + 4 * i);
  }
  out->bands[51] = A[3];
  split(A[0], 0, D);
  split(D[0], 0, E);
  for (int i = 1; i < 4; ++i) out->bands[3 + i] = E[i];
  for (int i = 1; i < 4; ++i) {
    split(D[i], i, q);
    bands(q, 7 + 4 * (i - 1));
  }
  split(E[0], 0, q);
  bands(q, 0);
}

const Filters& StandardFilters() {
  static const Filters f = {
      {0.85269867900940344, 0.37740285561265380, -0.11062440441842342, -0.02384946501938000, 0.03782845550699546},
      {0.78848561640566439, -0.41809227322221221, -0.04068941760955844, 0.06453888262893845}};
  return f;
}

void Decompose(const Layout& layout, const Filters& f, float* plane, uint32_t width) {
  const Taps t(f);
  Work w(layout.splits[0].r.w, layout.splits[0].r.h);
  for (const Split& sp : layout.splits) {
    if (sp.r.w == 0 || sp.r.h == 0) continue;
    RowsPass(t, sp, plane, width, true, &w);
    ColumnsPass(t, sp, plane, width, true, &w);
  }
}

void Reconstruct(const Layout& layout, const Filters& f, float* plane, uint32_t width) {
  const Taps t(f);
  Work w(layout.splits[0].r.w, layout.splits[0].r.h);
  for (int i = kSplits - 1; i >= 0; --i) {
    const Split& sp = layout.splits[i];
    if (sp.r.w == 0 || sp.r.h == 0) continue;
    ColumnsPass(t, sp, plane, width, false, &w);
    RowsPass(t, sp, plane, width, false, &w);
  }
}

}  // namespace wsq
}  // namespace qvmx
