// Inside the image half: conversions into image records, record decoding, the QVZ
// compression session and the quality score.
#ifndef QVMX_IMAGES_H
#define QVMX_IMAGES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "fid_record.h"
#include "internal.h"
#include "wsq_codec.h"

namespace qvmx {

// Image sides and resolutions this library accepts for raw images and conversions.
constexpr uint32_t kImageMaxSide = 4096;
constexpr uint32_t kImageMinResolution = 100;   // pixels per inch
constexpr uint32_t kImageMaxResolution = 4000;
constexpr uint32_t kMaxPositionCode = 15;       // finger positions and impression types: one byte, 0..15

// The CBEFF product identifier written into the 381 records this library makes (owner
// 0x5156, type 1), as in its 378 templates.
constexpr uint32_t kCbeffProductId = 0x51560001u;

// Module's template budget per image view in qvmx_create_fmd_from_fid.
constexpr uint32_t kFmdBytesPerView = 1562;

// A raw 8-bit image as the callers describe it.
struct RawImage {
  const uint8_t* pixels = nullptr;
  uint32_t length = 0;
  uint32_t width = 0, height = 0, resolution = 0;
  uint32_t finger_position = 0, impression_type = 0;
};

// 0 when the raw image is well described: pixels given, length = width * height, sides
// 1..kImageMaxSide, resolution within range, position and impression codes 0..15.
// QVMX_E_INVALID_PARAMETER otherwise.
int32_t CheckRawImage(const RawImage& raw);

// Compression requests, as conversion ints and compression options give them: 0 the
// default (in a conversion: none; in a record compression: the lossless QVZ coder, as it was
// before WSQ came), 2 WSQ (the standards' code),
// QVMX_FID_COMPRESSION_QVZ the lossless QVZ coder. *code receives the record's compression
// code (0 for none); false for any other request.
bool CompressionCode(uint32_t request, uint8_t* code);

// The session's WSQ rate: bit rate and target size as the setters left them.
WsqRate CurrentWsqRate();

// One view of an image record: upright, ridges dark.
struct RecordViewSpec {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t finger_position = 0, impression_type = 0, view_number = 1;
};

// Writes a one-view record of fid_format for raw (8 bits per pixel, resolution as given),
// its view quality byte from the quality measure. compression: 0 (none), 2 (WSQ at the
// session's rate) or QVMX_FID_COMPRESSION_QVZ;
// device_id 0..0xFFFF. Returns 0, QVMX_E_NOT_SUPPORTED for another format or compression,
// QVMX_E_INVALID_PARAMETER.
int32_t BuildImageRecord(uint32_t fid_format, const RawImage& raw, uint32_t compression, uint32_t device_id,
                         std::vector<uint8_t>* out);

// The most pixels (8-bit) one decoded view and the decoded views of one record together may
// hold: 4096 x 4096, what the coders read and write, and 64 MiB, the bound captures have.
constexpr uint64_t kMaxDecodedViewPixels = 4096ull * 4096;
constexpr uint64_t kMaxDecodedRecordPixels = 64ull << 20;

// Decoded views of a parsed record: views point into the record or into storage.
// QVMX_E_TOO_LARGE, before any view is decoded, when a view's sides (as its header declares
// them) or all views' together exceed the ceilings above; QVMX_E_NOT_SUPPORTED for pixel
// depths other than 8 and compressions other than none, WSQ and QVZ; QVMX_E_BAD_RECORD for a
// coded view that does not decode to its header's sides.
int32_t DecodeViews(const FidRecord& record, std::vector<GrayView>* views,
                    std::vector<std::vector<uint8_t>>* storage);

// Pixels per inch of a record's image resolution (scale units 2: per centimetre).
uint32_t RecordPpi(const FidRecord& record);

// The compression session and the kept output.
int32_t StartCompression();
int32_t FinishCompression();
int32_t SetWsqBitrate(uint32_t value1, uint32_t value2);
int32_t SetWsqSize(uint32_t value1, uint32_t value2);
int32_t CompressRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option);
int32_t ExpandRecord(uint32_t format, const uint8_t* record, uint32_t length, uint32_t option);
int32_t CompressRawImage(const RawImage& raw);
int32_t ExpandRawImage(const uint8_t* image, uint32_t length, uint32_t option, uint32_t* width, uint32_t* height,
                       uint32_t* resolution, uint32_t* bpp);
int32_t GetProcessedData(uint8_t* buffer, uint32_t* size);

// Quality of one grey view.
struct QualityReport {
  uint32_t score = 5;       // 1 best .. 5 worst
  double value = 0;         // 0..1, the measure the score is cut from
  double foreground = 0;    // share of blocks that carry a finger
  double contrast = 0;      // mean grey-level deviation of the finger blocks
  double clarity = 0;       // mean ridge orientation coherence of the finger blocks
};
QualityReport MeasureQuality(const GrayView& view);

}  // namespace qvmx

#endif
