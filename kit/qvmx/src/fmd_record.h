// Finger minutiae records: ANSI INCITS 378-2004 (QVMX_FMD_ANSI_378) and ISO/IEC
// 19794-2:2005 (QVMX_FMD_ISO_19794_2). Self-contained (no other library source needed), so
// the parser can be built into a fuzz target on its own.
//
// Layout, all integers big-endian:
//   record header   "FMR\0", " 20\0" (read also as "020\0"), record length, [378 only:
//                   CBEFF product id (4)], capture equipment (compliance 4 bits, id 12
//                   bits), width, height, x and y resolution (pixels per centimetre, 2 bytes each), view count (1),
//                   reserved (1). The length is 4 bytes in 19794-2; in 378 it is 2 bytes,
//                   or 2 zero bytes and 4 bytes: this library writes that long form only
//                   for records longer than 0xFFFF; other encoders use it for any record,
//                   so the reader takes either form at any length.
//                   Header sizes: 378 26 (30 in the long form), 19794-2 24.
//   each view       finger position (1), view number (4 bits) and impression type (4 bits),
//                   finger quality (1), minutia count (1), the minutiae (6 bytes each: type
//                   2 bits + x 14 bits, reserved 2 bits + y 14 bits, angle (1), quality (1)),
//                   then the extended data block: its length (2 bytes, counting the data
//                   areas after it; 0 = none) and data areas (type 2, length 2 counting its
//                   own 4 header bytes, data).
// Angles: 378 counts 2-degree units (0..179), 19794-2 360/256-degree units (0..255). Inside
// the library an angle is a count of 1/11520 turns, which both units divide (64 and 45), so
// 378 -> 19794-2 -> 378 gives back the same angle.
#ifndef QVMX_FMD_RECORD_H
#define QVMX_FMD_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qvmx {

constexpr uint32_t kAngleUnits = 11520;  // internal angle: 1/11520 of a turn, counter-clockwise
constexpr size_t kMinutiaBytes = 6;
constexpr size_t kViewHeaderBytes = 4;

enum MinutiaType : uint8_t { kOther = 0, kRidgeEnding = 1, kBifurcation = 2 };

struct Minutia {
  uint16_t x = 0;        // pixels from the left
  uint16_t y = 0;        // pixels from the top
  uint8_t type = kOther;
  uint16_t angle = 0;    // 0 .. kAngleUnits - 1
  uint8_t quality = 0;   // 0..100, 0 = not reported
};

struct FmdView {
  uint8_t finger_position = 0;  // 0..10
  uint8_t view_number = 0;      // 0..15
  uint8_t impression_type = 0;  // 0..15
  uint8_t quality = 0;          // 0..100
  std::vector<Minutia> minutiae;  // at most 255
  std::vector<uint8_t> ext;       // extended data areas, without the block's length field
};

struct FmdRecord {
  uint32_t format = 0;
  uint32_t cbeff_id = 0;            // 378 only; 19794-2 has none
  uint8_t equipment_compliance = 0;  // 4 bits
  uint16_t equipment_id = 0;        // 12 bits
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t x_resolution = 197;  // pixels per centimetre (500 ppi)
  uint16_t y_resolution = 197;
  std::vector<FmdView> views;   // at most 255
};

bool IsFmdFormat(uint32_t format);

// Reads a whole record of `format` from `length` bytes. Strict: magic and version (either
// spelling), the declared length within `length`, the views read by their own counts and
// lengths within `length`, each starting inside the declared length and together covering it
// (the last may run past a length field that counts short, as one 378 encoder's records do, by
// the 2 bytes of 19794-2's shorter header), every
// minutia within 14 bits, within width and height when these are set, of a defined type, angle and
// quality in range, extended data areas tiling their block. Returns 0, QVMX_E_NOT_SUPPORTED
// for another format, QVMX_E_INVALID_PARAMETER for a null pointer, QVMX_E_BAD_RECORD.
// end (when given): where the record ends, its declared length or, when its views run on past
// a length field that counts short, the end of its last view.
int32_t ParseFmd(uint32_t format, const uint8_t* data, size_t length, FmdRecord* out, size_t* end = nullptr);

// Bytes WriteFmd produces for r (0 when r cannot be written).
size_t FmdSize(const FmdRecord& r);
// Writes r in r.format. QVMX_E_INVALID_PARAMETER for fields out of range.
int32_t WriteFmd(const FmdRecord& r, std::vector<uint8_t>* out);

// Angle codes of a format to and from the internal unit.
uint16_t AngleFromCode(uint32_t format, uint8_t code);
uint8_t AngleToCode(uint32_t format, uint16_t angle);

// What the record header says, read from the header alone (the length-less readers of the
// library API rely on it).
struct FmdHeader {
  uint32_t record_length = 0;
  uint32_t header_size = 0;
  uint32_t cbeff_id = 0;
  uint32_t equipment_compliance = 0;
  uint32_t equipment_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t x_resolution = 0;
  uint32_t y_resolution = 0;
  uint32_t view_count = 0;
};
// False when the magic or version is wrong or the declared length is shorter than the header.
bool ReadFmdHeader(uint32_t format, const uint8_t* record, FmdHeader* h);
// Offset of view `index`, walking the views as their headers say and never past the
// declared record length; 0 when there is no such view or it does not fit.
uint32_t FmdViewOffset(uint32_t format, const uint8_t* record, uint32_t index);

}  // namespace qvmx

#endif
