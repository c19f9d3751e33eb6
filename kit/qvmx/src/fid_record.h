// Finger image records: ANSI INCITS 381-2004 (QVMX_FID_ANSI_381) and ISO/IEC 19794-4:2005
// (QVMX_FID_ISO_19794_4). Self-contained (no other library source needed), so the parser
// can be built into a fuzz target on its own.
//
// Layout, all integers big-endian:
//   general header  "FIR\0", "010\0" (read also as " 10\0"), record length (6), [381 only: CBEFF product id (4)],
//                   capture device id (2), image acquisition level (2), number of views (1),
//                   scale units (1: 1 pixels per inch, 2 pixels per centimetre), scan
//                   resolution h, v (2 + 2), image resolution h, v (2 + 2), pixel depth in
//                   bits (1), image compression algorithm (1), reserved (2).
//                   Header sizes: 381 36 bytes, 19794-4 32 bytes.
//   each view       finger image header: length of the view (4, header and data), finger
//                   position (1), count of views (1), view number (1), image quality (1),
//                   impression type (1), line length = width (2), number of lines = height
//                   (2), reserved (1); then the image data. 14 header bytes.
// The compression byte is one per record: every view is coded the same way.
#ifndef QVMX_FID_RECORD_H
#define QVMX_FID_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {

constexpr size_t kFidAnsiHeaderBytes = 36;
constexpr size_t kFidIsoHeaderBytes = 32;
constexpr size_t kFidViewHeaderBytes = 14;
constexpr size_t kFidMaxViews = 255;

// Compression algorithm codes of the general header.
constexpr uint8_t kFidUncompressed = 0;       // no bit packing
constexpr uint8_t kFidBitPacked = 1;          // uncompressed, bit packed
constexpr uint8_t kFidWsq = 2;                // WSQ, which this library reads and writes (wsq_codec.h)

struct FidView {
  uint8_t finger_position = 0;
  uint8_t view_count = 1;
  uint8_t view_number = 1;
  uint8_t quality = 0;
  uint8_t impression_type = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  const uint8_t* data = nullptr;  // image data: inside the parsed record, or the writer's input
  size_t data_length = 0;
};

struct FidRecord {
  uint32_t format = 0;
  uint32_t cbeff_id = 0;              // 381 only; 19794-4 has none
  uint16_t capture_device_id = 0;
  uint16_t acquisition_level = 0;
  uint8_t scale_units = 1;
  uint16_t scan_resolution_h = 500;
  uint16_t scan_resolution_v = 500;
  uint16_t image_resolution_h = 500;
  uint16_t image_resolution_v = 500;
  uint8_t bpp = 8;
  uint8_t compression = kFidUncompressed;
  std::vector<FidView> views;         // at most kFidMaxViews
};

bool IsFidFormat(uint32_t format);
// General header size of format (0 for another format).
size_t FidHeaderBytes(uint32_t format);

// Reads a whole record of `format` from `length` bytes. Strict: magic and version, the
// declared length within `length`, as many views as the header counts read by their own
// lengths within `length`, each starting (its header whole) inside the declared length and
// together covering it (the last may run past a length field that counts short),
// each view at least its header long with non-zero width and height, scale units 1 or 2,
// pixel depth 1..16, and for uncompressed records exactly width * height pixels of one byte
// (depth up to 8) or two bytes (9..16). Views point into data. Returns 0,
// QVMX_E_NOT_SUPPORTED for another format, QVMX_E_INVALID_PARAMETER for a null pointer,
// QVMX_E_BAD_RECORD.
int32_t ParseFid(uint32_t format, const uint8_t* data, size_t length, FidRecord* out);

// Bytes WriteFid produces for r (0 when r cannot be written: unknown format, no room in a
// field, more than kFidMaxViews views).
size_t FidSize(const FidRecord& r);
// Writes r in r.format; the views' data are copied in as they are. Returns 0 or
// QVMX_E_NOT_SUPPORTED / QVMX_E_INVALID_PARAMETER.
int32_t WriteFid(const FidRecord& r, std::vector<uint8_t>* out);

// Readers for records whose length is not known (the library API): they trust the record's
// own declared length and read nothing beyond it.
//
// Header fields of a record of `format`: false when the magic or version is wrong.
// record_length receives the declared length.
bool ReadFidHeader(uint32_t format, const uint8_t* record, uint64_t* record_length, FidRecord* header);
// Offset of view `index` from the record's first byte, walking the view lengths; 0 when the
// record's header is wrong, the index is not below the header's view count, a view before it
// is shorter than its header or runs past the declared length, or its own header does not lie
// inside the declared length (the view itself may run past it: the caller checks it against
// the bytes it holds).
uint64_t FidViewOffset(uint32_t format, const uint8_t* record, uint32_t index);
// The finger image header at view: false when its length is below kFidViewHeaderBytes.
// view_length receives the view's length (header and data); data is view + 14.
bool ReadFidViewHeader(const uint8_t* view, uint32_t* view_length, FidView* out);

}  // namespace qvmx

#endif
