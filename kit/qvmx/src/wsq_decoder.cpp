// The WSQ decoder: marker segments in any order the standard allows (tables and comments
// before the frame or between blocks), three blocks of Huffman-coded quantised coefficients,
// dequantisation straight into the float plane, the inverse transform, and the shift and
// scale of the frame back to 8-bit pixels.
//
// Reading never leaves the input: every segment length, table and code is checked against
// the bytes left. The plane (4 bytes a pixel) is the one large allocation besides the
// output, made once the frame is known to fit the data (a file cannot describe more coded
// coefficients than its coded bits can carry: at most 3,856 per bit, the longest zero run a
// 17-bit code gives; the subbands its quantisation table leaves out take none, so a flat
// image of any size is a few hundred bytes).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "qvmx_kit.h"
#include "wsq_codec.h"
#include "wsq_internal.h"

namespace qvmx {

namespace {

using namespace wsq;

constexpr uint64_t kCoefficientsPerBit = 3856;

// A scaled number as the reference decoder reads it: a float divided by ten once per decimal,
// rounded to float at each step. Taps, bins, shift and scale are all read so; the last bit
// they keep decides some pixels' rounding.
float ScaledFloat(uint32_t value, uint32_t scale) {
  float v = static_cast<float>(value);
  for (uint32_t i = 0; i < scale; ++i) v = static_cast<float>(v / 10.0);
  return v;
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t length) : p_(data), n_(length) {}
  size_t pos() const { return pos_; }
  size_t left() const { return n_ - pos_; }
  const uint8_t* here() const { return p_ + pos_; }
  bool U8(uint32_t* v) {
    if (left() < 1) return false;
    *v = p_[pos_++];
    return true;
  }
  bool U16(uint32_t* v) {
    if (left() < 2) return false;
    *v = static_cast<uint32_t>(p_[pos_]) << 8 | p_[pos_ + 1];
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (left() < 4) return false;
    *v = static_cast<uint32_t>(p_[pos_]) << 24 | static_cast<uint32_t>(p_[pos_ + 1]) << 16 |
         static_cast<uint32_t>(p_[pos_ + 2]) << 8 | p_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  bool Skip(size_t k) {
    if (left() < k) return false;
    pos_ += k;
    return true;
  }
  // The next marker: 0xFF (fill bytes 0xFF allowed before it) and a code byte.
  bool Marker(uint32_t* code) {
    if (left() < 2 || p_[pos_] != 0xFF) return false;
    while (left() >= 2 && p_[pos_ + 1] == 0xFF) ++pos_;
    if (left() < 2) return false;
    *code = p_[pos_ + 1];
    pos_ += 2;
    return *code != 0;
  }
  // A segment: its 2-byte length (counting itself), at least `min` long, within the input.
  // The segment's body is then [body, body + *size).
  bool Segment(uint32_t min, Bytes* body) {
    uint32_t length = 0;
    if (!U16(&length) || length < 2 || length < min || length - 2 > left()) return false;
    *body = Bytes(p_ + pos_, length - 2);
    pos_ += length - 2;
    return true;
  }
  void Seek(size_t pos) { pos_ = pos; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Bits of a block's coded data, most significant first, with the 0xFF 0x00 stuffing undone.
// Reading stops at the first marker (or the end of the input).
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length, size_t pos) : p_(data), n_(length), pos_(pos) {}

  void Refill() {
    while (bits_ <= 56 && !stopped_) {
      if (pos_ >= n_) {
        stopped_ = true;
        break;
      }
      uint32_t b = p_[pos_];
      if (b == 0xFF) {
        if (pos_ + 1 >= n_ || p_[pos_ + 1] != 0x00) {
          stopped_ = true;  // a marker (or a cut file)
          break;
        }
        pos_ += 2;
      } else {
        ++pos_;
      }
      acc_ |= static_cast<uint64_t>(b) << (56 - bits_);
      bits_ += 8;
    }
  }
  int bits() const { return bits_; }
  uint64_t Peek() const { return acc_; }
  void Drop(int k) {
    acc_ <<= k;
    bits_ -= k;
  }
  bool Get(int k, uint32_t* v) {
    if (bits_ < k) Refill();
    if (bits_ < k) return false;
    *v = static_cast<uint32_t>(acc_ >> (64 - k));
    Drop(k);
    return true;
  }
  // At a restart marker with only padding left before it: skip the marker and go on.
  bool Restart() {
    if (!OnlyPadding() || pos_ + 1 >= n_ || (p_[pos_ + 1] & 0xF8) != kRST0) return false;
    pos_ += 2;
    stopped_ = false;
    return true;
  }
  // The marker ending the data, once only padding is left: its position.
  bool Finished(size_t* marker) {
    if (!OnlyPadding() || pos_ + 1 >= n_) return false;
    *marker = pos_;
    return true;
  }

 private:
  // Padding is one bits, as many as the coder wrote before the marker: the rest of the last
  // byte, and whole bytes of them too (0xFF 0x00). Reads up to the marker; on true the bits
  // are spent and the reader stands at the marker.
  bool OnlyPadding() {
    for (;;) {
      if (bits_ > 0) {
        const uint64_t ones = bits_ == 64 ? ~uint64_t{0} : (uint64_t{1} << bits_) - 1;
        if ((acc_ >> (64 - bits_)) != ones) return false;
      }
      acc_ = 0;
      bits_ = 0;
      if (stopped_) return true;
      Refill();
    }
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  bool stopped_ = false;
};

// One symbol, or -1 when the bits match no code within 16 bits or run out.
inline int DecodeSymbol(const HuffmanDecoder& d, BitReader* br) {
  if (br->bits() < 16) br->Refill();
  const uint64_t acc = br->Peek();
  const uint16_t entry = d.fast[acc >> (64 - HuffmanDecoder::kFastBits)];
  if (entry) {
    const int len = entry & 0xFF;
    if (len > br->bits()) return -1;
    br->Drop(len);
    return entry >> 8;
  }
  for (int len = HuffmanDecoder::kFastBits + 1; len <= 16; ++len) {
    const int32_t code = static_cast<int32_t>(acc >> (64 - len));
    if (code <= d.max_code[len]) {
      if (len > br->bits()) return -1;
      const int32_t index = d.offset[len] + code;
      if (index < 0 || index > 255) return -1;
      br->Drop(len);
      return d.symbols[index];
    }
  }
  return -1;
}

// Coefficients back to pixels: scaled, shifted, rounded and clamped to 0..255.
void ToPixels(const float* __restrict f, size_t n, float scale, float shift, uint8_t* __restrict out) {
  for (size_t i = 0; i < n; ++i) {
    float v = f[i] * scale + shift;
    v += 0.5f;
    v = v > 0.0f ? v : 0.0f;  // also a NaN of a damaged file
    v = v < 255.0f ? v : 255.0f;
    out[i] = static_cast<uint8_t>(static_cast<int32_t>(v));
  }
}

struct Band {
  float* base;      // first coefficient in the plane
  uint32_t w, h;
  float q;         // bin width
  double half_z;   // half the zero bin
};

// The coefficient plane, zero from the start: calloc takes large blocks as fresh pages,
// which are zero without a pass over them. Allocation failure throws as a vector's would.
class Plane {
 public:
  Plane() = default;
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() { free(p_); }
  void Make(size_t n) {
    p_ = static_cast<float*>(calloc(n ? n : 1, sizeof(float)));
    if (!p_) throw std::bad_alloc();
    n_ = n;
  }
  bool empty() const { return p_ == nullptr; }
  float* data() { return p_; }
  size_t size() const { return n_; }

 private:
  float* p_ = nullptr;
  size_t n_ = 0;
};

struct Decoder {
  const uint8_t* data;
  size_t length;
  Filters filters = StandardFilters();
  float center = 0.44f;
  Bin bins[kSubbands];
  bool have_dqt = false;
  HuffmanDecoder tables[kMaxHuffmanTables];
  bool have_frame = false;
  WsqInfo info;
  float shift = 0, scale = 1;
  Layout layout;
  Plane plane;
  int blocks = 0;

  int32_t Transform(Bytes b) {
    uint32_t lo = 0, hi = 0;
    if (!b.U8(&lo) || !b.U8(&hi)) return QVMX_E_BAD_RECORD;
    if (lo != 9 || hi != 7) return QVMX_E_NOT_SUPPORTED;
    Filters f;
    for (int i = 0; i < 9; ++i) {
      uint32_t sign = 0, e = 0, v = 0;
      if (!b.U8(&sign) || !b.U8(&e) || !b.U32(&v) || sign > 1) return QVMX_E_BAD_RECORD;
      const float x = sign ? -ScaledFloat(v, e) : ScaledFloat(v, e);
      if (i < 5) f.h0[i] = x;
      else f.h1[i - 5] = x;
    }
    if (b.left()) return QVMX_E_BAD_RECORD;
    filters = f;
    return 0;
  }

  int32_t Quantisation(Bytes b) {
    uint32_t e = 0, v = 0;
    if (!b.U8(&e) || !b.U16(&v)) return QVMX_E_BAD_RECORD;
    center = ScaledFloat(v, e);
    for (Bin& bin : bins) {
      uint32_t eq = 0, q = 0, ez = 0, z = 0;
      if (!b.U8(&eq) || !b.U16(&q) || !b.U8(&ez) || !b.U16(&z)) return QVMX_E_BAD_RECORD;
      bin.q = ScaledFloat(q, eq);
      bin.z = ScaledFloat(z, ez);
    }
    if (b.left()) return QVMX_E_BAD_RECORD;
    have_dqt = true;
    return 0;
  }

  int32_t Huffman(Bytes b) {
    do {
      uint32_t id = 0;
      if (!b.U8(&id) || id >= kMaxHuffmanTables) return QVMX_E_BAD_RECORD;
      HuffmanSpec spec;
      size_t total = 0;
      for (uint8_t& c : spec.counts) {
        uint32_t v = 0;
        if (!b.U8(&v)) return QVMX_E_BAD_RECORD;
        c = static_cast<uint8_t>(v);
        total += v;
      }
      if (total > b.left()) return QVMX_E_BAD_RECORD;
      spec.symbols.assign(b.here(), b.here() + total);
      b.Skip(total);
      if (!BuildDecoder(spec, &tables[id])) return QVMX_E_BAD_RECORD;
    } while (b.left());
    return 0;
  }

  int32_t Frame(Bytes b, size_t bytes_after) {
    if (have_frame) return QVMX_E_BAD_RECORD;
    uint32_t black, white, height, width, em, m, er, r, ev, sf;
    if (!b.U8(&black) || !b.U8(&white) || !b.U16(&height) || !b.U16(&width) || !b.U8(&em) || !b.U16(&m) ||
        !b.U8(&er) || !b.U16(&r) || !b.U8(&ev) || !b.U16(&sf) || b.left())
      return QVMX_E_BAD_RECORD;
    if (width == 0 || height == 0 || width > kWsqMaxSide || height > kWsqMaxSide) return QVMX_E_BAD_RECORD;
    info.width = width;
    info.height = height;
    BuildLayout(width, height, &layout);
    if (have_dqt && !Fits(bytes_after)) return QVMX_E_BAD_RECORD;
    shift = ScaledFloat(m, em);
    scale = ScaledFloat(r, er);
    have_frame = true;
    return 0;
  }

  void Comment(Bytes b) {
    static const char kTag[] = "NIST_COM";
    const size_t n = b.left();
    const char* text = reinterpret_cast<const char*>(b.here());
    if (n < sizeof kTag - 1 || memcmp(text, kTag, sizeof kTag - 1) != 0) return;
    // Lines "NAME value"; PPI is the resolution (-1 or nonsense: unknown).
    size_t i = 0;
    while (i < n) {
      size_t end = i;
      while (end < n && text[end] != '\n') ++end;
      if (end - i > 4 && memcmp(text + i, "PPI ", 4) == 0) {
        uint32_t ppi = 0;
        size_t k = i + 4;
        bool digits = false;
        while (k < end && text[k] >= '0' && text[k] <= '9' && ppi < 100000) {
          ppi = ppi * 10 + static_cast<uint32_t>(text[k] - '0');
          ++k;
          digits = true;
        }
        if (digits && ppi > 0 && ppi <= 0xFFFF) info.ppi = ppi;
      }
      i = end + 1;
    }
  }

  // Whether the coded data after this point can hold the coefficients of the subbands still
  // to come that the quantisation table codes (those it does not code take no bits: a flat
  // image is a frame and nothing more).
  bool Fits(size_t bytes_after) const {
    uint64_t coded = 0;
    for (int k = kBlockFirst[blocks]; k < kSubbands; ++k)
      if (bins[k].q != 0) coded += static_cast<uint64_t>(layout.bands[k].w) * layout.bands[k].h;
    return coded <= bytes_after * 8 * kCoefficientsPerBit + 64;
  }

  int32_t Block(Bytes header, Bytes* in) {
    uint32_t id = 0;
    if (!have_frame || !have_dqt || blocks >= kBlocks || !header.U8(&id) || header.left()) return QVMX_E_BAD_RECORD;
    if (id >= kMaxHuffmanTables || !tables[id].defined) return QVMX_E_BAD_RECORD;
    if (!Fits(in->left())) return QVMX_E_BAD_RECORD;
    if (plane.empty()) plane.Make(static_cast<size_t>(info.width) * info.height);
    // A block with nothing to code may be left out: a block with data is the next one that
    // has coefficients.
    const bool empty = in->left() >= 2 && in->here()[0] == 0xFF && in->here()[1] != 0;
    Band bands[kSubbands];
    int count = 0;
    for (; blocks < kBlocks; ++blocks) {
      for (int k = kBlockFirst[blocks]; k < kBlockFirst[blocks + 1]; ++k) {
        const Rect& r = layout.bands[k];
        if (bins[k].q == 0 || r.w == 0 || r.h == 0) continue;
        bands[count++] = {plane.data() + static_cast<size_t>(r.y) * info.width + r.x, r.w, r.h, bins[k].q,
                          bins[k].z / 2.0};
      }
      if (count || empty) break;
    }
    if (blocks == kBlocks) return QVMX_E_BAD_RECORD;
    ++blocks;
    const HuffmanDecoder& d = tables[id];
    BitReader br(data, length, in->pos());
    const uint32_t stride = info.width;
    int b = 0;
    uint32_t col = 0, row = 0;
    float* line = count ? bands[0].base : nullptr;
    auto next_band = [&]() {
      ++b;
      row = col = 0;
      line = b < count ? bands[b].base : nullptr;
    };
    const float c = center;
    while (b < count) {
      int sym = DecodeSymbol(d, &br);
      // Bits that make no code may be the padding before a restart marker.
      if (sym < 0 && br.Restart()) sym = DecodeSymbol(d, &br);
      if (sym <= 0) return QVMX_E_BAD_RECORD;
      int32_t value = 0;
      uint32_t run = 0, extra = 0;
      if (sym <= kMaxRunSymbol) {
        run = static_cast<uint32_t>(sym);
      } else if (sym == kRun8 || sym == kRun16) {
        if (!br.Get(sym == kRun8 ? 8 : 16, &run)) return QVMX_E_BAD_RECORD;
      } else if (sym >= kPos8 && sym <= kNeg16) {
        if (!br.Get(sym <= kNeg8 ? 8 : 16, &extra)) return QVMX_E_BAD_RECORD;
        value = (sym == kPos8 || sym == kPos16) ? static_cast<int32_t>(extra) : -static_cast<int32_t>(extra);
      } else if (sym != kValueBias && sym > kRun16) {
        value = sym - kValueBias;
      } else {
        return QVMX_E_BAD_RECORD;
      }
      if (run) {
        // Zeros: the plane is zero already; move on, across rows and subbands.
        while (run) {
          if (b >= count) return QVMX_E_BAD_RECORD;
          const Band& band = bands[b];
          if (run < band.w - col) {
            col += run;
            break;
          }
          run -= band.w - col;
          col = 0;
          ++row;
          line += stride;
          const uint32_t rows_left = band.h - row;
          const uint32_t whole = run / band.w;
          if (whole >= rows_left) {
            run -= rows_left * band.w;
            next_band();
          } else {
            row += whole;
            line += static_cast<size_t>(whole) * stride;
            run -= whole * band.w;
            if (row == band.h) next_band();
          }
        }
      } else if (value) {
        const Band& band = bands[b];
        const float v = static_cast<float>(value);
        // In float but for the half zero bin, added in double, as the reference has it.
        line[col] = static_cast<float>(value > 0 ? band.q * (v - c) + band.half_z : band.q * (v + c) - band.half_z);
        if (++col == band.w) {
          col = 0;
          line += stride;
          if (++row == band.h) next_band();
        }
      }
    }
    size_t marker = 0;
    br.Refill();
    if (!br.Finished(&marker)) return QVMX_E_BAD_RECORD;
    in->Seek(marker);
    return 0;
  }

  int32_t Run(std::vector<uint8_t>* pixels) {
    Bytes in(data, length);
    uint32_t code = 0;
    if (!in.Marker(&code) || code != kSOI) return QVMX_E_BAD_RECORD;
    for (;;) {
      if (!in.Marker(&code)) return QVMX_E_BAD_RECORD;
      if (code == kEOI) break;
      Bytes body(nullptr, 0);
      int32_t st = 0;
      switch (code) {
        case kDTT:
          if (!in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
          st = Transform(body);
          break;
        case kDQT:
          if (!in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
          st = Quantisation(body);
          break;
        case kDHT:
          if (!in.Segment(3, &body)) return QVMX_E_BAD_RECORD;
          st = Huffman(body);
          break;
        case kCOM:
          if (!in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
          Comment(body);
          break;
        case kDRT:
          if (!in.Segment(4, &body) || body.left() != 2) return QVMX_E_BAD_RECORD;
          break;
        case kSOF:
          if (!in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
          st = Frame(body, in.left());
          break;
        case kSOB:
          if (!in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
          st = Block(body, &in);
          break;
        default:
          return QVMX_E_BAD_RECORD;  // SOI again, restarts outside a block, markers of other formats
      }
      if (st) return st;
    }
    if (!have_frame) return QVMX_E_BAD_RECORD;
    // Blocks not in the file must have had nothing to code.
    if (plane.empty()) plane.Make(static_cast<size_t>(info.width) * info.height);
    for (int b = blocks; b < kBlocks; ++b)
      for (int k = kBlockFirst[b]; k < kBlockFirst[b + 1]; ++k)
        if (have_dqt && bins[k].q != 0 && layout.bands[k].w && layout.bands[k].h) return QVMX_E_BAD_RECORD;
    Reconstruct(layout, filters, plane.data(), info.width);
    pixels->resize(plane.size());
    uint8_t* out = pixels->data();
    const float* f = plane.data();
    ToPixels(f, plane.size(), scale, shift, out);
    return 0;
  }
};

}  // namespace

bool IsWsq(const uint8_t* data, size_t length) {
  return data && length >= 2 && data[0] == 0xFF && data[1] == kSOI;
}

int32_t WsqReadInfo(const uint8_t* data, size_t length, WsqInfo* info) {
  if (!data || !info) return QVMX_E_INVALID_PARAMETER;
  Decoder d;
  d.data = data;
  d.length = length;
  Bytes in(data, length);
  uint32_t code = 0;
  if (!in.Marker(&code) || code != kSOI) return QVMX_E_BAD_RECORD;
  for (;;) {
    Bytes body(nullptr, 0);
    if (!in.Marker(&code) || !in.Segment(2, &body)) return QVMX_E_BAD_RECORD;
    if (code == kCOM) {
      d.Comment(body);
    } else if (code == kDQT) {
      const int32_t st = d.Quantisation(body);
      if (st) return st;
    } else if (code == kSOF) {
      const int32_t st = d.Frame(body, in.left());
      if (st) return st;
      *info = d.info;
      return 0;
    } else if (code != kDTT && code != kDHT && code != kDRT) {
      return QVMX_E_BAD_RECORD;
    }
  }
}

int32_t WsqDecode(const uint8_t* data, size_t length, WsqInfo* info, std::vector<uint8_t>* pixels) {
  if (!data || !pixels) return QVMX_E_INVALID_PARAMETER;
  Decoder d;
  d.data = data;
  d.length = length;
  std::vector<uint8_t> out;
  const int32_t st = d.Run(&out);
  if (st) return st;
  if (info) *info = d.info;
  pixels->swap(out);
  return 0;
}

}  // namespace qvmx
