// WSQ: the wavelet scalar quantisation codec for 8-bit grey fingerprint images, as laid out by
// the FBI's "WSQ Gray-scale Fingerprint Image Compression Specification" (version 3). This is
// the library's WSQ coder: image records say compression code 2 for its views, and
// qvmx_compress_raw writes its files. Self-contained (the wsq_*.cpp sources and nothing else
// of the library), so a fuzz target can build it on its own.
//
// A file is a sequence of marker segments: SOI, then tables (transform DTT, quantisation DQT,
// Huffman DHT) and comments (COM, among them the NISTCOM text with the image's resolution), the
// frame header SOF, and three blocks (SOB with its Huffman-coded data, each perhaps preceded
// by its own tables), then EOI. docs/kit-qvmx.md describes the codec and its limits.
#ifndef QVMX_WSQ_CODEC_H
#define QVMX_WSQ_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {

// Sides this coder reads and writes: 1..kWsqMaxSide pixels.
constexpr uint32_t kWsqMaxSide = 4096;
// Resolution given to a file without a NISTCOM comment naming one.
constexpr uint32_t kWsqDefaultPpi = 500;

struct WsqInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t ppi = kWsqDefaultPpi;  // from the NISTCOM comment's PPI, else 500
  uint32_t bpp = 8;
};

// What the encoder aims at: a size of target_bytes (when not 0) within tolerance_percent
// (0: as near as the search gets), else bits_per_pixel over the whole file.
struct WsqRate {
  double bits_per_pixel = 0.75;
  uint32_t target_bytes = 0;
  uint32_t tolerance_percent = 0;
};

// True when data starts with the SOI marker (0xFF 0xA0).
bool IsWsq(const uint8_t* data, size_t length);

// Walks the marker segments up to the frame header: sides, and the resolution from a NISTCOM
// comment before it. QVMX_E_BAD_RECORD when the segments do not parse or there is no frame.
int32_t WsqReadInfo(const uint8_t* data, size_t length, WsqInfo* info);

// Decodes a whole file of `length` bytes into width * height pixels. Nothing is read outside
// the input; a damaged file (truncated, wrong or unknown markers, tables that do not fit,
// Huffman codes that match no code, more coefficients than the subbands hold, sides beyond
// kWsqMaxSide or beyond what the coded data can describe) is QVMX_E_BAD_RECORD, and filters
// or depths the standard does not use are QVMX_E_NOT_SUPPORTED.
int32_t WsqDecode(const uint8_t* data, size_t length, WsqInfo* info, std::vector<uint8_t>* pixels);

// Codes width * height 8-bit pixels at ppi into a WSQ file: only the standard's markers and
// tables, the 9/7 filters, NISTCOM written. QVMX_E_INVALID_PARAMETER for a null pointer,
// a side outside 1..kWsqMaxSide, a ppi above 65535 or a rate that is not positive;
// QVMX_E_NOT_SUPPORTED when a target size with a tolerance cannot be met.
int32_t WsqEncode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t ppi, const WsqRate& rate,
                  std::vector<uint8_t>* out);

}  // namespace qvmx

#endif
