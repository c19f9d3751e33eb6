// QVZ: the kit's lossless coder for 8-bit grey images, used where a compressed image is
// asked for. It is not WSQ and never labelled so: records carry compression code
// QVMX_FID_COMPRESSION_QVZ. Self-contained (a fuzz target builds it on its own).
//
// Container "QVZ1", all integers big-endian, 18 header bytes:
//   0  "QVZ1"
//   4  width (2), 6 height (2), 8 resolution in pixels per inch (2)
//   10 bits per pixel (1, always 8), 11 finger position (1), 12 impression type (1)
//   13 method (1, always 1)
//   14 payload length (4), then the payload; the container is exactly 18 + that long.
//
// Method 1 payload: the pixels in row order, each predicted from its left (a), upper (b)
// and upper-left (c) neighbours by the median edge predictor (min(a,b) when c >= max(a,b),
// max(a,b) when c <= min(a,b), else a + b - c). Outside the image: on the first row b = c = a,
// in the first column a = c = b, and the first pixel is predicted as 128. The residual
// (pixel - prediction) modulo 256, read as -128..127, is folded to 0..255 (0, -1, 1, -2, ...
// become 0, 1, 2, 3, ...) and written as a Rice code: with parameter k, q = m >> k one bits,
// a zero bit, then the k low bits of m; when q would be 23 or more, 23 one bits and the 8
// bits of m instead. Bits are packed from the most significant bit of each byte; the last
// byte is padded with zero bits. k adapts per context: the context is the local activity
// |a - c| + |b - c| + |a - b| (0, 1..7, 8..31, 32 and more: contexts 0..3), each keeping a
// sum A (starting at 4) and a count N (starting at 1) of the values coded in it;
// k is the least k <= 7 with N << k >= A; after each value A += m and N += 1, and when N
// reaches 64 both are halved (A rounded up).
#ifndef QVMX_QVZ_CODEC_H
#define QVMX_QVZ_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {

constexpr size_t kQvzHeaderBytes = 18;
constexpr uint8_t kQvzMethod = 1;
constexpr uint32_t kQvzMaxSide = 4096;

struct QvzInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t resolution = 500;
  uint32_t bpp = 8;
  uint32_t finger_position = 0;
  uint32_t impression_type = 0;
};

// Codes width * height 8-bit pixels into a QVZ1 container. QVMX_E_INVALID_PARAMETER for a
// null pointer, a side of 0 or above kQvzMaxSide, or a field that does not fit.
int32_t QvzEncode(const QvzInfo& info, const uint8_t* pixels, std::vector<uint8_t>* out);

// Reads the container's header only (length bytes available). QVMX_E_BAD_RECORD when the
// magic, method, depth, sides or payload length are wrong.
int32_t QvzReadInfo(const uint8_t* data, size_t length, QvzInfo* info);

// Decodes a whole container of exactly `length` bytes into width * height pixels. Strict:
// every code must stay within the payload and give a value 0..255, the payload must end
// within the last byte's padding and the padding must be zero. QVMX_E_BAD_RECORD otherwise.
int32_t QvzDecode(const uint8_t* data, size_t length, QvzInfo* info, std::vector<uint8_t>* pixels);

}  // namespace qvmx

#endif
