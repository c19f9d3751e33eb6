/*
 * Compresses a grey image pixel by pixel and restores it exactly. For each pixel, both directions
 * predict the value from earlier neighbours, pick a code length from running statistics, code or
 * read the folded residual, then update those statistics. No statistics are stored, so encoder and
 * decoder must perform these steps identically and in the same order. A change to the prediction,
 * contexts or model on one side alone makes every later pixel unreliable.
 */
#include "qvz_codec.h"

#include <stdlib.h>
#include <string.h>

#include "qvmx_kit.h"

namespace qvmx {

namespace {

// Caps the unary part, so the longest code is 23 + 8 = 31 bits. Since m is at most 255, the escape
// arises only for k up to 3: 255 >> 3 is 31, but 255 >> 4 is 15.
constexpr int kEscapeOnes = 23;
constexpr int kMaxK = 7;
constexpr int kContexts = 4;

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void Put(uint8_t* p, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *p++ = static_cast<uint8_t>(value >> (8 * i));
}

struct Model {
  uint32_t a[kContexts];
  uint32_t n[kContexts];
  Model() {
    for (int i = 0; i < kContexts; ++i) a[i] = 4, n[i] = 1;
  }
  // Picks k so that 2^k roughly matches the mean value in this context. The starting state a = 4,
  // n = 1 gives k = 2.
  int K(int ctx) const {
    int k = 0;
    while (k < kMaxK && (n[ctx] << k) < a[ctx]) ++k;
    return k;
  }
  // Call this only after the value is coded or read, because the decoder cannot know m before
  // then. Halving drops n from 64 to 32, so it never reaches zero and recent pixels weigh more.
  void Update(int ctx, uint32_t m) {
    a[ctx] += m;
    if (++n[ctx] >= 64) {
      a[ctx] = (a[ctx] + 1) >> 1;
      n[ctx] >>= 1;
    }
  }
};

// Neighbours of (x, y) with the border rule, the prediction and the context.
struct Neighbourhood {
  int pred;
  int ctx;
};

// Reads only pixels before (x, y) in row order, which lets the decoder pass its partly filled
// image.
inline Neighbourhood Look(const uint8_t* img, uint32_t w, uint32_t x, uint32_t y) {
  int a, b, c;
  if (y == 0) {
    a = b = c = x == 0 ? 128 : img[x - 1];
  } else if (x == 0) {
    b = img[static_cast<size_t>(y - 1) * w];
    a = c = b;
  } else {
    const size_t i = static_cast<size_t>(y) * w + x;
    a = img[i - 1];
    b = img[i - w];
    c = img[i - w - 1];
  }
  const int mx = a > b ? a : b, mn = a > b ? b : a;
  Neighbourhood nb;
  // The prediction stays between a and b, hence within 0..255. With a = 100 and b = 120, c = 90
  // predicts 120, c = 110 predicts 110 and c = 125 predicts 100.
  if (c >= mx) nb.pred = mn;
  else if (c <= mn) nb.pred = mx;
  else nb.pred = a + b - c;
  // This sum is twice the spread between the largest and smallest neighbour, so d < 8 means they
  // differ by at most 3.
  const int d = abs(a - c) + abs(b - c) + abs(a - b);
  nb.ctx = d == 0 ? 0 : d < 8 ? 1 : d < 32 ? 2 : 3;
  return nb;
}

// Wrapping loses nothing, because the decoder adds modulo 256 too. Pixel 10 predicted as 210 gives
// -200, which becomes 56 and folds to 112; decoding computes 210 + 56 = 266, stored as 10.
inline uint32_t Fold(int residual) {
  int s = (residual & 0xFF);
  if (s >= 128) s -= 256;
  return s >= 0 ? static_cast<uint32_t>(2 * s) : static_cast<uint32_t>(-2 * s - 1);
}

inline int Unfold(uint32_t m) { return (m & 1) ? -static_cast<int>((m + 1) >> 1) : static_cast<int>(m >> 1); }

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  // The mask lets callers pass a whole m and have only its low bits written. Fewer than 8 bits
  // stay pending between calls, so acc_ has ample room.
  void Bits(uint32_t value, int count) {  // count <= 24
    acc_ = (acc_ << count) | (value & ((1u << count) - 1));
    fill_ += count;
    while (fill_ >= 8) {
      fill_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> fill_));
    }
    acc_ &= (1ull << fill_) - 1;
  }
  // Splits long runs to respect the limit of Bits: 23 becomes 16 and 7. A count of 0 writes
  // nothing.
  void Ones(int count) {
    while (count > 16) Bits(0xFFFF, 16), count -= 16;
    Bits((1u << count) - 1, count);
  }
  void Flush() {
    if (fill_) out_->push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
    fill_ = 0;
    acc_ = 0;
  }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int fill_ = 0;
};

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // False when the payload ends first.
  bool Bit(uint32_t* bit) {
    if (pos_ >= n_ * 8) return false;
    *bit = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return true;
  }
  bool Bits(int count, uint32_t* value) {
    uint32_t v = 0, b = 0;
    for (int i = 0; i < count; ++i) {
      if (!Bit(&b)) return false;
      v = (v << 1) | b;
    }
    *value = v;
    return true;
  }
  // True when what is left is the zero padding of the last byte.
  bool AtPaddedEnd() const {
    // A whole unread byte is surplus data, not padding.
    if (n_ * 8 - pos_ >= 8) return false;
    // Without this return, a payload ending on a byte boundary would get a mask of 0xFF and have
    // its last data byte tested as padding.
    if (pos_ == n_ * 8) return true;
    const uint8_t mask = static_cast<uint8_t>((1u << (8 - (pos_ & 7))) - 1);
    return (p_[n_ - 1] & mask) == 0;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

bool InfoOk(const QvzInfo& info) {
  return info.width >= 1 && info.width <= kQvzMaxSide && info.height >= 1 && info.height <= kQvzMaxSide &&
         info.resolution <= 0xFFFF && info.bpp == 8 && info.finger_position <= 0xFF &&
         info.impression_type <= 0xFF;
}

}  // namespace

int32_t QvzEncode(const QvzInfo& info, const uint8_t* pixels, std::vector<uint8_t>* out) {
  if (!pixels || !out || !InfoOk(info)) return QVMX_E_INVALID_PARAMETER;
  const uint32_t w = info.width, h = info.height;
  // Reserves the header's place so that codes can be appended straight after it; the header is
  // filled in last, once the payload length is known.
  out->assign(kQvzHeaderBytes, 0);
  out->reserve(kQvzHeaderBytes + static_cast<size_t>(w) * h / 2);
  BitWriter bits(out);
  Model model;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Neighbourhood nb = Look(pixels, w, x, y);
      const uint32_t m = Fold(pixels[static_cast<size_t>(y) * w + x] - nb.pred);
      const int k = model.K(nb.ctx);
      const uint32_t q = m >> k;
      if (q >= static_cast<uint32_t>(kEscapeOnes)) {
        bits.Ones(kEscapeOnes);
        bits.Bits(m, 8);
      } else {
        bits.Ones(static_cast<int>(q));
        bits.Bits(0, 1);
        if (k) bits.Bits(m, k);
      }
      model.Update(nb.ctx, m);
    }
  }
  bits.Flush();
  const size_t payload = out->size() - kQvzHeaderBytes;
  if (payload > 0xFFFFFFFFull) return QVMX_E_INVALID_PARAMETER;
  // Taken only now, since appending may have moved the vector's storage.
  uint8_t* p = out->data();
  memcpy(p, "QVZ1", 4);
  Put(p + 4, w, 2);
  Put(p + 6, h, 2);
  Put(p + 8, info.resolution, 2);
  p[10] = 8;
  p[11] = static_cast<uint8_t>(info.finger_position);
  p[12] = static_cast<uint8_t>(info.impression_type);
  p[13] = kQvzMethod;
  Put(p + 14, payload, 4);
  return 0;
}

int32_t QvzReadInfo(const uint8_t* data, size_t length, QvzInfo* info) {
  if (!data || !info) return QVMX_E_INVALID_PARAMETER;
  if (length < kQvzHeaderBytes || memcmp(data, "QVZ1", 4) != 0) return QVMX_E_BAD_RECORD;
  QvzInfo i;
  i.width = static_cast<uint32_t>(Get(data + 4, 2));
  i.height = static_cast<uint32_t>(Get(data + 6, 2));
  i.resolution = static_cast<uint32_t>(Get(data + 8, 2));
  i.bpp = data[10];
  i.finger_position = data[11];
  i.impression_type = data[12];
  if (data[13] != kQvzMethod || !InfoOk(i)) return QVMX_E_BAD_RECORD;
  // Cannot wrap, as length was checked against the header size above.
  if (Get(data + 14, 4) != length - kQvzHeaderBytes) return QVMX_E_BAD_RECORD;
  *info = i;
  return 0;
}

int32_t QvzDecode(const uint8_t* data, size_t length, QvzInfo* info, std::vector<uint8_t>* pixels) {
  if (!pixels) return QVMX_E_INVALID_PARAMETER;
  QvzInfo i;
  // Also rejects null data; passing the local i keeps the caller's info untouched on failure.
  const int32_t st = QvzReadInfo(data, length, &i);
  if (st) return st;
  const uint32_t w = i.width, h = i.height;
  // Every pixel takes at least one bit: a payload too short for that is refused before the
  // image is allocated.
  const size_t payload = length - kQvzHeaderBytes;
  // A 100 by 100 image needs at least 1250 payload bytes.
  if (payload < (static_cast<size_t>(w) * h + 7) / 8) return QVMX_E_BAD_RECORD;
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  BitReader bits(data + kQvzHeaderBytes, payload);
  Model model;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Neighbourhood nb = Look(img.data(), w, x, y);
      const int k = model.K(nb.ctx);
      uint32_t q = 0, bit = 0, m = 0;
      for (;;) {
        if (!bits.Bit(&bit)) return QVMX_E_BAD_RECORD;
        if (!bit) break;
        // The escape has no closing zero bit, so reading must stop at the 23rd one.
        if (++q == static_cast<uint32_t>(kEscapeOnes)) break;
      }
      if (q == static_cast<uint32_t>(kEscapeOnes)) {
        if (!bits.Bits(8, &m)) return QVMX_E_BAD_RECORD;
      } else {
        uint32_t low = 0;
        if (k && !bits.Bits(k, &low)) return QVMX_E_BAD_RECORD;
        m = (q << k) | low;
        // A damaged code can exceed the range: k = 7 with q = 2 already gives 256.
        if (m > 255) return QVMX_E_BAD_RECORD;
      }
      img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(nb.pred + Unfold(m));
      model.Update(nb.ctx, m);
    }
  }
  if (!bits.AtPaddedEnd()) return QVMX_E_BAD_RECORD;
  // Results are handed over only after the padding check, so a failed decode leaves both outputs
  // as they were.
  if (info) *info = i;
  pixels->swap(img);
  return 0;
}

}  // namespace qvmx
