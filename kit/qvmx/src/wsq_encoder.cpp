// The WSQ encoder: the image shifted by its mean and scaled into -128..128, the 20 splits of
// the forward transform, subband variances, the bit allocation of the standard's encoder
// (relative bin widths from the variances, one overall factor for the rate, subbands whose
// share of the bits would be negative left out of the rate model but coded all the same, as
// the standard's encoder does; only a variance below 1.01 leaves a subband out of the file),
// and Huffman coding of the quantised
// coefficients in three blocks, block 1 with table 0 and blocks 2 and 3 with table 1, each
// table made from the block's own symbol counts.
//
// The rate model of the standard lands only roughly on the rate asked for, so the overall
// factor is then searched on log scales: each step quantises every fourth row of each
// subband, counts the symbols and estimates the file's size from their entropy (within half a
// per cent of the exact size here), until the estimate is within 2.5% of the target (or the
// tolerance given with a target size). One exact count at the factor found makes the tables
// and keeps the symbols, and the file is written from them. Memory: the float plane (4 bytes
// a pixel), the kept symbols (at most a byte a pixel; beyond that the writer quantises again)
// and the output.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "qvmx_kit.h"
#include "wsq_codec.h"
#include "wsq_internal.h"

namespace qvmx {

namespace {

using namespace wsq;

constexpr double kZeroBin = 1.2;   // zero bin width / bin width
constexpr uint32_t kCenterValue = 44, kCenterScale = 2;  // bin centre 0.44
constexpr double kMinVariance = 1.01;
constexpr int kMaxSearchSteps = 12;
// The search estimates sizes from every kEstimateRowStep-th row of each subband.
constexpr uint32_t kEstimateRowStep = 4;

// Weights of the finest coded subbands in the standard's bit allocation.
double Weight(int k) {
  switch (k) {
    case 52: case 56: return 1.32;
    case 53: case 55: case 58: case 59: return 1.08;
    case 54: case 57: return 1.42;
    default: return 1.0;
  }
}

// Subband variances over the middle of each subband (away from the image's borders), or over
// whole subbands when those give too little, as the standard's encoder takes them.
void Variances(const Layout& layout, const float* plane, uint32_t width, double var[kSubbands]) {
  for (int pass = 0; pass < 2; ++pass) {
    double total = 0;
    for (int k = 0; k < kCodedSubbands; ++k) {
      const Rect& r = layout.bands[k];
      uint32_t x0 = r.x, y0 = r.y, w = r.w, h = r.h;
      if (pass == 0 && static_cast<uint64_t>(3 * r.w / 4) * (7 * r.h / 16) >= 2) {
        x0 += r.w / 8;
        y0 += 9 * r.h / 32;
        w = 3 * r.w / 4;
        h = 7 * r.h / 16;
      }
      const double n = static_cast<double>(w) * h;
      var[k] = 0;
      if (n < 1) continue;
      if (n < 2) {
        // One coefficient: its energy stands for the spread.
        const double c = plane[static_cast<size_t>(y0) * width + x0];
        var[k] = c * c;
        total += var[k];
        continue;
      }
      double sum = 0, squares = 0;
      for (uint32_t y = 0; y < h; ++y) {
        const float* p = plane + static_cast<size_t>(y0 + y) * width + x0;
        double s = 0, s2 = 0;
        for (uint32_t x = 0; x < w; ++x) {
          s += p[x];
          s2 += static_cast<double>(p[x]) * p[x];
        }
        sum += s;
        squares += s2;
      }
      var[k] = std::max(0.0, (squares - sum * sum / n) / (n - 1));
      total += var[k];
    }
    for (int k = kCodedSubbands; k < kSubbands; ++k) var[k] = 0;
    if (total >= 20000.0) return;
  }
}

struct Allocation {
  double relative[kSubbands] = {};  // relative bin widths; 0: the subband is never coded
  double sigma[kSubbands] = {};
  double share[kSubbands] = {};     // the subband's share of the pixels
};

Allocation Allocate(const Layout& layout, uint32_t width, uint32_t height, const double var[kSubbands]) {
  Allocation a;
  const double pixels = static_cast<double>(width) * height;
  for (int k = 0; k < kCodedSubbands; ++k) {
    const Rect& r = layout.bands[k];
    a.share[k] = static_cast<double>(r.w) * r.h / pixels;
    a.sigma[k] = sqrt(var[k]);
    if (var[k] < kMinVariance || r.w == 0 || r.h == 0) continue;
    a.relative[k] = k < 4 ? 1.0 : 10.0 / (Weight(k) * log(var[k]));
  }
  return a;
}

// The standard's factor for `rate` bits per pixel, leaving subbands out of the rate model
// until none is left with a negative share of the bits (a bin of 5 sigma or more). Those are
// still coded, as the standard's encoder codes them (MakeBins): only their few coefficients
// beyond the zero bin cost bits.
double ModelFactor(const Allocation& a, double rate) {
  bool in[kSubbands];
  for (int k = 0; k < kSubbands; ++k) in[k] = a.relative[k] > 0;
  double q = 1.0;
  for (int round = 0; round < kSubbands; ++round) {
    double s = 0, log_p = 0;
    for (int k = 0; k < kSubbands; ++k)
      if (in[k]) {
        s += a.share[k];
        log_p += a.share[k] * (log(a.sigma[k]) - log(a.relative[k]));
      }
    if (s <= 0) return q;
    q = pow(2.0, rate / s - 1.0) / (2.5 * exp(log_p / s));
    bool dropped = false;
    for (int k = 0; k < kSubbands; ++k)
      if (in[k] && a.relative[k] / q >= 5.0 * a.sigma[k]) {
        in[k] = false;
        dropped = true;
      }
    if (!dropped) break;
  }
  return q;
}

struct Scaled16 {
  uint8_t scale = 0;
  uint32_t value = 0;
  double Value() const { return ScaledValue(value, scale); }
};

Scaled16 Scale16(double x) {
  Scaled16 s;
  ToScaled(x, 16, &s.scale, &s.value);
  return s;
}

// Bins at factor q, as the file states them (so the coder quantises with what the decoder reads).
struct Bins {
  Scaled16 q[kSubbands], z[kSubbands];
  Bin bin[kSubbands];
};

void MakeBins(const Allocation& a, double factor, Bins* b) {
  for (int k = 0; k < kSubbands; ++k) {
    b->q[k] = b->z[k] = Scaled16();
    b->bin[k] = Bin();
    if (a.relative[k] == 0) continue;  // a variance below 1.01, or no coefficient
    b->q[k] = Scale16(a.relative[k] / factor);
    if (b->q[k].value == 0) continue;
    b->z[k] = Scale16(kZeroBin * b->q[k].Value());
    b->bin[k].q = static_cast<float>(b->q[k].Value());
    b->bin[k].z = static_cast<float>(b->z[k].Value());
  }
}

// --- symbols -----------------------------------------------------------------------------

// Counts symbols; with a record given, also keeps them (symbol << 16 | its extra bits) so
// the file is written from them without quantising again, up to a limit (past it the record
// is dropped and the writer quantises again).
struct Counter {
  uint32_t freq[256] = {};
  uint64_t extra_bits = 0;
  std::vector<uint32_t>* record = nullptr;
  size_t limit = 0;
  void Symbol(int s) {
    ++freq[s];
    if (record) {
      if (record->size() < limit) {
        record->push_back(static_cast<uint32_t>(s) << 16);
      } else {
        std::vector<uint32_t>().swap(*record);
        record = nullptr;
      }
    }
  }
  void Extra(int bits, uint32_t v) {
    extra_bits += static_cast<uint64_t>(bits);
    if (record) record->back() |= v;
  }
};

// Bits that follow a symbol.
int ExtraBits(int s) {
  if (s == kPos8 || s == kNeg8 || s == kRun8) return 8;
  if (s == kPos16 || s == kNeg16 || s == kRun16) return 16;
  return 0;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Put(uint32_t code, int len) {
    acc_ = acc_ << len | code;
    n_ += len;
    while (n_ >= 8) {
      const uint8_t b = static_cast<uint8_t>(acc_ >> (n_ - 8));
      out_->push_back(b);
      if (b == 0xFF) out_->push_back(0x00);
      n_ -= 8;
    }
    acc_ &= (uint64_t{1} << n_) - 1;
  }
  void Flush() {
    if (n_) Put((1u << (8 - n_)) - 1, 8 - n_);  // pad with ones
  }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

struct Writer {
  BitWriter bits;
  const uint16_t* codes;
  const uint8_t* lengths;
  void Symbol(int s) { bits.Put(codes[s], lengths[s]); }
  void Extra(int n, uint32_t v) { bits.Put(v, n); }
};

template <class Sink>
inline void Run(Sink& sink, uint32_t run) {
  while (run > 0) {
    if (run <= kMaxRunSymbol) {
      sink.Symbol(static_cast<int>(run));
      return;
    }
    if (run <= 0xFF) {
      sink.Symbol(kRun8);
      sink.Extra(8, run);
      return;
    }
    const uint32_t n = std::min<uint32_t>(run, 0xFFFF);
    sink.Symbol(kRun16);
    sink.Extra(16, n);
    run -= n;
  }
}

template <class Sink>
inline void Value(Sink& sink, int32_t v) {
  if (v >= kMinDirect && v <= kMaxDirect) {
    sink.Symbol(kValueBias + v);
  } else {
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    if (m <= 0xFF) {
      sink.Symbol(v < 0 ? kNeg8 : kPos8);
      sink.Extra(8, m);
    } else {
      sink.Symbol(v < 0 ? kNeg16 : kPos16);
      sink.Extra(16, m);
    }
  }
}

// The symbols of block b: its coded subbands in order, each row by row; a zero run goes on
// across rows and subbands and ends with the block. Returns the number of coefficients.
// (row_step > 1: only every row_step-th row of each subband, for an estimate.)
template <class Sink>
uint64_t CodeBlock(const Layout& layout, const Bins& bins, const float* plane, uint32_t width, int b, Sink& sink,
                   uint32_t row_step = 1) {
  uint32_t run = 0;
  uint64_t count = 0;
  for (int k = kBlockFirst[b]; k < kBlockFirst[b + 1]; ++k) {
    const Rect& r = layout.bands[k];
    const float q = bins.bin[k].q;
    if (q == 0 || r.w == 0 || r.h == 0) continue;
    const float inv = 1.0f / q, hz = bins.bin[k].z / 2;
    count += static_cast<uint64_t>(r.w) * r.h;
    for (uint32_t y = 0; y < r.h; y += row_step) {
      const float* p = plane + static_cast<size_t>(r.y + y) * width + r.x;
      for (uint32_t x = 0; x < r.w; ++x) {
        // Most coefficients fall in the zero bin: eight at a time while they do.
        while (x + 8 <= r.w) {
          bool any = false;
          for (int i = 0; i < 8; ++i) any |= fabsf(p[x + i]) >= hz;
          if (any) break;
          run += 8;
          x += 8;
        }
        if (x == r.w) break;
        const float c = p[x];
        if (fabsf(c) < hz) {
          ++run;
          continue;
        }
        const float m = std::min((fabsf(c) - hz) * inv, static_cast<float>(kMaxCoefficient - 1));
        const int32_t v = static_cast<int32_t>(m) + 1;
        if (run) {
          Run(sink, run);
          run = 0;
        }
        Value(sink, c < 0 ? -v : v);
      }
    }
  }
  if (run) Run(sink, run);
  return count;
}

// --- the file ------------------------------------------------------------------------------

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void PutMarker(std::vector<uint8_t>* out, uint8_t marker) {
  out->push_back(0xFF);
  out->push_back(marker);
}

std::string Decimal(double x) {
  // Six decimals, whatever the C locale says about the decimal point.
  const uint64_t micro = static_cast<uint64_t>(x * 1e6 + 0.5);
  std::string frac = std::to_string(micro % 1000000);
  return std::to_string(micro / 1000000) + "." + std::string(6 - frac.size(), '0') + frac;
}

std::string NistComment(uint32_t width, uint32_t height, uint32_t ppi, double rate) {
  std::string lines[] = {"PIX_WIDTH " + std::to_string(width),
                         "PIX_HEIGHT " + std::to_string(height),
                         "PIX_DEPTH 8",
                         "PPI " + std::to_string(ppi),
                         "LOSSY 1",
                         "COLORSPACE GRAY",
                         "COMPRESSION WSQ",
                         "WSQ_BITRATE " + Decimal(rate)};
  std::string text = "NIST_COM " + std::to_string(1 + sizeof lines / sizeof lines[0]) + "\n";
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Everything of the file but the blocks and their tables.
void Head(uint32_t width, uint32_t height, uint32_t ppi, double rate, const Scaled16& shift, const Scaled16& scale,
          const Bins& bins, std::vector<uint8_t>* out) {
  PutMarker(out, kSOI);
  const std::string com = NistComment(width, height, ppi, rate);
  PutMarker(out, kCOM);
  Put16(out, static_cast<uint32_t>(com.size() + 2));
  out->insert(out->end(), com.begin(), com.end());

  PutMarker(out, kDTT);
  Put16(out, 58);
  out->push_back(9);
  out->push_back(7);
  const Filters& f = StandardFilters();
  for (int i = 0; i < 9; ++i) {
    const double c = i < 5 ? f.h0[i] : f.h1[i - 5];
    uint8_t e = 0;
    uint32_t v = 0;
    ToScaled(fabs(c), 32, &e, &v);
    out->push_back(c < 0 ? 1 : 0);
    out->push_back(e);
    Put32(out, v);
  }

  PutMarker(out, kDQT);
  Put16(out, 2 + 3 + 6 * kSubbands);
  out->push_back(kCenterScale);
  Put16(out, kCenterValue);
  for (int k = 0; k < kSubbands; ++k) {
    out->push_back(bins.q[k].scale);
    Put16(out, bins.q[k].value);
    out->push_back(bins.z[k].scale);
    Put16(out, bins.z[k].value);
  }

  PutMarker(out, kSOF);
  Put16(out, 17);
  out->push_back(0);    // black
  out->push_back(255);  // white
  Put16(out, height);
  Put16(out, width);
  out->push_back(shift.scale);
  Put16(out, shift.value);
  out->push_back(scale.scale);
  Put16(out, scale.value);
  out->push_back(2);  // encoder algorithm
  Put16(out, 0);      // software implementation
}

struct Counts {
  Counter block[kBlocks];
  uint64_t coefficients[kBlocks] = {};
  uint8_t lengths[2][256] = {};
  uint64_t bytes = 0;  // of the whole file, but the 0x00 stuffing bytes
  std::vector<uint32_t> symbols[kBlocks];  // an exact count's symbols, when kept
  bool kept = false;
};

// Table t serves block 0 (t = 0) or blocks 1 and 2 (t = 1).
void Tables(Counts* c) {
  for (int t = 0; t < 2; ++t) {
    uint32_t freq[256] = {};
    for (int b = t == 0 ? 0 : 1; b < (t == 0 ? 1 : kBlocks); ++b)
      for (int s = 0; s < 256; ++s) freq[s] += c->block[b].freq[s];
    CodeLengths(freq, c->lengths[t]);
  }
}

size_t HeadBytes(uint32_t width, uint32_t height, uint32_t ppi, double rate) {
  return 2 + 4 + NistComment(width, height, ppi, rate).size() + 2 + 58 + 2 + 2 + 3 + 6 * kSubbands + 2 + 17 + 2;
}

// The file's size at these bins: exact (the Huffman tables made), or estimated from the
// symbols' entropy, which Huffman codes come within a few tenths of a per cent of here.
void Measure(const Layout& layout, const Bins& bins, const float* plane, uint32_t width, size_t head, bool exact,
             Counts* c) {
  for (int b = 0; b < kBlocks; ++b) {
    c->block[b] = Counter();
    c->coefficients[b] = 0;
    c->symbols[b].clear();
  }
  const uint32_t step = exact ? 1 : kEstimateRowStep;
  // At most a quarter of a symbol a pixel is kept (a byte a pixel).
  const size_t limit = static_cast<size_t>(layout.splits[0].r.w) * layout.splits[0].r.h / 4;
  size_t kept = 0;
  for (int b = 0; b < kBlocks; ++b) {
    if (exact && kept < limit) {
      c->block[b].record = &c->symbols[b];
      c->block[b].limit = limit - kept;
    }
    c->coefficients[b] = CodeBlock(layout, bins, plane, width, b, c->block[b], step);
    if (c->block[b].record) kept += c->symbols[b].size();
    else kept = limit;  // dropped: quantise again for every block
  }
  c->kept = exact && kept < limit;
  if (!exact) {
    double bytes = static_cast<double>(head);
    for (int t = 0; t < 2; ++t) {
      double total = 0;
      int symbols = 0;
      for (int b = t == 0 ? 0 : 1; b < (t == 0 ? 1 : kBlocks); ++b)
        for (int s = 0; s < 256; ++s) total += c->block[b].freq[s];
      if (total == 0) continue;
      double bits = 0;
      for (int s = 0; s < 256; ++s) {
        uint64_t f = 0;
        for (int b = t == 0 ? 0 : 1; b < (t == 0 ? 1 : kBlocks); ++b) f += c->block[b].freq[s];
        if (f) bits += static_cast<double>(f) * log2(total / static_cast<double>(f)), ++symbols;
      }
      for (int b = t == 0 ? 0 : 1; b < (t == 0 ? 1 : kBlocks); ++b) bits += static_cast<double>(c->block[b].extra_bits);
      bytes += 2 + 2 + 1 + 16 + symbols + step * bits / 8 + 5 * (t == 0 ? 1 : 2);
    }
    c->bytes = static_cast<uint64_t>(bytes);
    return;
  }
  Tables(c);
  uint64_t bytes = head;
  bool table_written[2] = {false, false};
  for (int b = 0; b < kBlocks; ++b) {
    if (c->coefficients[b] == 0) continue;
    const int t = b == 0 ? 0 : 1;
    if (!table_written[t]) {
      int symbols = 0;
      for (int s = 0; s < 256; ++s) symbols += c->lengths[t][s] != 0;
      bytes += 2 + 2 + 1 + 16 + symbols;
      table_written[t] = true;
    }
    uint64_t bits = c->block[b].extra_bits;
    for (int s = 0; s < 256; ++s) bits += static_cast<uint64_t>(c->block[b].freq[s]) * c->lengths[t][s];
    bytes += 5 + (bits + 7) / 8;
  }
  c->bytes = bytes;
}

void WriteBlocks(const Layout& layout, const Bins& bins, const float* plane, uint32_t width, const Counts& c,
                 std::vector<uint8_t>* out) {
  bool table_written[2] = {false, false};
  for (int b = 0; b < kBlocks; ++b) {
    if (c.coefficients[b] == 0) continue;
    const int t = b == 0 ? 0 : 1;
    HuffmanSpec spec;
    uint16_t codes[256] = {};
    SpecFromLengths(c.lengths[t], &spec, codes);
    if (!table_written[t]) {
      PutMarker(out, kDHT);
      Put16(out, static_cast<uint32_t>(2 + 1 + 16 + spec.symbols.size()));
      out->push_back(static_cast<uint8_t>(t));
      out->insert(out->end(), spec.counts, spec.counts + 16);
      out->insert(out->end(), spec.symbols.begin(), spec.symbols.end());
      table_written[t] = true;
    }
    PutMarker(out, kSOB);
    Put16(out, 3);
    out->push_back(static_cast<uint8_t>(t));
    Writer w{BitWriter(out), codes, c.lengths[t]};
    if (c.kept) {
      for (uint32_t e : c.symbols[b]) {
        const int sym = static_cast<int>(e >> 16);
        w.Symbol(sym);
        if (const int n = ExtraBits(sym)) w.Extra(n, e & 0xFFFF);
      }
    } else {
      CodeBlock(layout, bins, plane, width, b, w);
    }
    w.bits.Flush();
  }
}

}  // namespace

int32_t WsqEncode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t ppi, const WsqRate& rate,
                  std::vector<uint8_t>* out) {
  if (!pixels || !out) return QVMX_E_INVALID_PARAMETER;
  if (width < 1 || height < 1 || width > kWsqMaxSide || height > kWsqMaxSide || ppi > 0xFFFF)
    return QVMX_E_INVALID_PARAMETER;
  if (rate.target_bytes == 0 && !(rate.bits_per_pixel > 0)) return QVMX_E_INVALID_PARAMETER;
  const size_t n = static_cast<size_t>(width) * height;
  double target = rate.target_bytes ? rate.target_bytes : rate.bits_per_pixel * static_cast<double>(n) / 8;
  const double bpp = 8 * target / static_cast<double>(n);
  const double tolerance = rate.target_bytes ? rate.tolerance_percent / 100.0 : 0.025;

  // Shift and scale into -128..128, as the frame header states them.
  uint64_t sum = 0;
  uint8_t lo = 255, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += pixels[i];
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  const double mean = static_cast<double>(sum) / static_cast<double>(n);
  const Scaled16 shift = Scale16(mean);
  double spread = std::max(hi - shift.Value(), shift.Value() - lo) / 128.0;
  const Scaled16 scale = Scale16(spread > 0 ? spread : 1.0);
  const float m = static_cast<float>(shift.Value()), r = static_cast<float>(scale.Value());

  std::unique_ptr<float[]> owned(new float[n]);  // every value is written at once: no zeroing
  float* const plane = owned.get();
  for (size_t i = 0; i < n; ++i) plane[i] = (static_cast<float>(pixels[i]) - m) / r;
  Layout layout;
  BuildLayout(width, height, &layout);
  Decompose(layout, StandardFilters(), plane, width);

  double var[kSubbands];
  Variances(layout, plane, width, var);
  const Allocation alloc = Allocate(layout, width, height, var);
  const size_t head = HeadBytes(width, height, ppi, bpp);
  // A small image at a bit rate: the headers alone may outweigh the rate; the coded data then
  // gets the rate and the headers come on top.
  if (!rate.target_bytes && 2.0 * static_cast<double>(head) > target) target += static_cast<double>(head);

  // Search the factor on log scales: size against factor is close to a power law.
  Bins bins;
  Counts counts;
  auto size_at = [&](double factor, bool exact) {
    MakeBins(alloc, factor, &bins);
    Measure(layout, bins, plane, width, head, exact, &counts);
    return static_cast<double>(counts.bytes);
  };
  const double coded_rate = std::max(0.05, 8 * (target - static_cast<double>(head)) / static_cast<double>(n));
  double best_f = ModelFactor(alloc, coded_rate), best_s = size_at(best_f, false);
  double lo_f = 0, lo_s = 0, hi_f = 0, hi_s = 0;  // bracket: size below, above the target
  double f = best_f, s = best_s, slope = 0.5;
  for (int step = 0; step < kMaxSearchSteps && fabs(s - target) > tolerance * target; ++step) {
    if (s < target && (lo_f == 0 || f > lo_f)) lo_f = f, lo_s = s;
    if (s > target && (hi_f == 0 || f < hi_f)) hi_f = f, hi_s = s;
    double next;
    if (lo_f > 0 && hi_f > 0) {
      const double t = (log(target) - log(lo_s)) / (log(hi_s) - log(lo_s));
      next = exp(log(lo_f) + std::min(0.9, std::max(0.1, t)) * (log(hi_f) - log(lo_f)));
    } else {
      next = f * std::min(8.0, std::max(0.125, exp((log(target) - log(s)) / slope)));
      if (lo_f > 0) next = std::max(next, lo_f * 1.01);
      if (hi_f > 0) next = std::min(next, hi_f * 0.99);
    }
    const double prev_f = f, prev_s = s;
    f = next;
    s = size_at(f, false);
    if (s != prev_s && f != prev_f) slope = std::max(0.05, std::min(4.0, (log(s) - log(prev_s)) / (log(f) - log(prev_f))));
    if (fabs(s - target) < fabs(best_s - target)) best_f = f, best_s = s;
  }
  // The exact size at the factor found; with a tolerance to keep, a last step corrects what
  // the estimate missed.
  best_s = size_at(best_f, true);
  if (rate.target_bytes && rate.tolerance_percent && fabs(best_s - target) > tolerance * target) {
    const double f2 = best_f * exp((log(target) - log(best_s)) / slope), s2 = size_at(f2, true);
    if (fabs(s2 - target) > tolerance * target) return QVMX_E_NOT_SUPPORTED;
    best_s = s2;
  }

  std::vector<uint8_t> file;
  file.reserve(static_cast<size_t>(best_s * 1.01) + 64);
  Head(width, height, ppi, bpp, shift, scale, bins, &file);
  WriteBlocks(layout, bins, plane, width, counts, &file);
  PutMarker(&file, kEOI);
  out->swap(file);
  return 0;
}

}  // namespace qvmx
