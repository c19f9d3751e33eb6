// Inside the WSQ codec: markers, the subband layout and the wavelet passes, the Huffman
// tables, the quantiser and the coefficient symbols. See wsq_codec.h for the interface.
#ifndef QVMX_WSQ_INTERNAL_H
#define QVMX_WSQ_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {
namespace wsq {

// Markers (the second byte after 0xFF).
enum Marker : uint8_t {
  kSOI = 0xA0,  // start of image
  kEOI = 0xA1,  // end of image
  kSOF = 0xA2,  // start of frame
  kSOB = 0xA3,  // start of block
  kDTT = 0xA4,  // transform table
  kDQT = 0xA5,  // quantisation table
  kDHT = 0xA6,  // Huffman tables
  kDRT = 0xA7,  // restart interval
  kCOM = 0xA8,  // comment
  kRST0 = 0xB0, // restart markers 0xB0..0xB7
};

constexpr int kSubbands = 64;
constexpr int kCodedSubbands = 60;  // 60..63 (the finest diagonal detail) are never coded
constexpr int kSplits = 20;
constexpr int kBlocks = 3;
// Block b holds subbands kBlockFirst[b] .. kBlockFirst[b + 1] - 1.
constexpr int kBlockFirst[kBlocks + 1] = {0, 19, 52, 64};
constexpr int kMaxHuffmanTables = 8;

// ---------------------------------------------------------------------------------------
// Layout: where each subband lies in the coefficient plane.

struct Rect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

// One step of the decomposition: the rectangle is filtered along its rows, then along its
// columns, each into a low and a high half. The low half has the extra sample of an odd
// length. flip_x (flip_y) puts the high half first, left (top): set for a rectangle that
// itself came out of a high half in that direction, whose spectrum is mirrored.
struct Split {
  Rect r;
  bool flip_x = false, flip_y = false;
};

struct Layout {
  Split splits[kSplits];  // parents before children: the forward order
  Rect bands[kSubbands];
};

void BuildLayout(uint32_t width, uint32_t height, Layout* out);

// ---------------------------------------------------------------------------------------
// Filters: half of each symmetric analysis filter from its centre tap outwards, lowpass
// h0 (9 taps) and highpass h1 (7 taps), as the transform table carries them.

struct Filters {
  double h0[5];
  double h1[4];
};
// The 9/7 pair of the standard.
const Filters& StandardFilters();

// Forward transform of the float plane (width columns) through every split, in place.
void Decompose(const Layout& layout, const Filters& f, float* plane, uint32_t width);
// Inverse transform, in place.
void Reconstruct(const Layout& layout, const Filters& f, float* plane, uint32_t width);

// ---------------------------------------------------------------------------------------
// Scaled numbers: value / 10^scale with an unsigned 16- or 32-bit value.

double ScaledValue(uint32_t value, uint32_t scale);
// The nearest scaled form of x >= 0 with value below 2^bits: as many decimals as fit.
void ToScaled(double x, int bits, uint8_t* scale, uint32_t* value);

// ---------------------------------------------------------------------------------------
// Huffman tables: for each code length 1..16 the number of codes, then the symbols in code
// order (the JPEG layout).

struct HuffmanSpec {
  uint8_t counts[16] = {};
  std::vector<uint8_t> symbols;
};

// Decoding table, canonical codes.
struct HuffmanDecoder {
  static constexpr int kFastBits = 10;
  // Index: the next kFastBits bits; value: symbol << 8 | code length, 0 when longer.
  uint16_t fast[1 << kFastBits] = {};
  int32_t max_code[18] = {};   // largest code of each length, -1 when none
  int32_t offset[18] = {};     // index into symbols of the first code of each length, minus that code
  uint8_t symbols[256] = {};
  bool defined = false;
};
// False for counts that give more than 256 symbols or no prefix code.
bool BuildDecoder(const HuffmanSpec& spec, HuffmanDecoder* out);

// Code lengths for symbols 0..255 from their frequencies, at most 16 bits, no code of all
// ones (the JPEG method); unused symbols get length 0.
void CodeLengths(const uint32_t freq[256], uint8_t lengths[256]);
// The table of those lengths and each symbol's code.
void SpecFromLengths(const uint8_t lengths[256], HuffmanSpec* spec, uint16_t codes[256]);

// ---------------------------------------------------------------------------------------
// Coefficient symbols.
//   1..100    a run of that many zero coefficients
//   101, 102  a positive, negative coefficient whose size follows in 8 bits
//   103, 104  the same with 16 bits
//   105, 106  a zero run whose length follows in 8, 16 bits
//   107..254  a coefficient of symbol - 180 (-73..74, 0 excepted)
constexpr int kMaxRunSymbol = 100;
constexpr int kPos8 = 101, kNeg8 = 102, kPos16 = 103, kNeg16 = 104, kRun8 = 105, kRun16 = 106;
constexpr int kValueBias = 180, kMinDirect = -73, kMaxDirect = 74;
constexpr int32_t kMaxCoefficient = 65535;

// Quantisation of one subband: bin width q (0: not coded), zero bin z, bin centre c.
struct Bin {
  float q = 0, z = 0;
};

}  // namespace wsq
}  // namespace qvmx

#endif
