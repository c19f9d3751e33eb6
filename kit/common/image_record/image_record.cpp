#include "image_record.h"

#include <string.h>

#include "kit/formats.h"

namespace kit {

namespace {

constexpr size_t kAnsiHeader = 36;  // with the 4-byte CBEFF product id
constexpr size_t kIsoHeader = 32;
constexpr size_t kViewHeader = 14;

// Both standards store numbers big-endian.
uint8_t* Put(uint8_t* p, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *p++ = static_cast<uint8_t>(value >> (8 * i));
  return p;
}

}  // namespace

size_t ImageRecordSize(uint32_t format, uint32_t width, uint32_t height) {
  size_t header;
  if (format == QVMX_FID_ANSI_381) header = kAnsiHeader;
  else if (format == QVMX_FID_ISO_19794_4) header = kIsoHeader;
  else return 0;
  return header + kViewHeader + static_cast<size_t>(width) * height;
}

void WriteImageRecord(uint32_t format, const ImageView& v, const uint8_t* pixels, uint8_t* out) {
  const size_t total = ImageRecordSize(format, v.width, v.height);
  const size_t pixels_size = static_cast<size_t>(v.width) * v.height;
  uint8_t* p = out;
  memcpy(p, "FIR\0", 4);
  p += 4;
  memcpy(p, "010\0", 4);
  p += 4;
  p = Put(p, total, 6);
  if (format == QVMX_FID_ANSI_381) p = Put(p, v.cbeff_id, 4);
  p = Put(p, v.device_id & 0x0FFF, 2);
  // Acquisition level 31 is the 500 ppi setting; 41 the 1000 ppi one.
  p = Put(p, v.resolution >= 1000 ? 41 : 31, 2);
  p = Put(p, 1, 1);  // one finger
  p = Put(p, 1, 1);  // scale units: pixels per inch
  p = Put(p, v.resolution, 2);
  p = Put(p, v.resolution, 2);
  p = Put(p, v.resolution, 2);
  p = Put(p, v.resolution, 2);
  p = Put(p, 8, 1);  // bits per pixel
  p = Put(p, 0, 1);  // uncompressed
  p = Put(p, 0, 2);  // reserved
  // The finger image record: header then the pixels.
  p = Put(p, kViewHeader + pixels_size, 4);
  p = Put(p, v.finger_position, 1);
  p = Put(p, 1, 1);  // count of views
  p = Put(p, 1, 1);  // view number
  p = Put(p, v.quality, 1);
  p = Put(p, v.impression_type, 1);
  p = Put(p, v.width, 2);
  p = Put(p, v.height, 2);
  p = Put(p, 0, 1);  // reserved
  memcpy(p, pixels, pixels_size);
}

}  // namespace kit
