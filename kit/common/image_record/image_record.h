// Finger image records as a reader delivers them: ANSI INCITS 381-2004 or ISO/IEC 19794-4:2005,
// one uncompressed 8-bit view. Both reader libraries (the simulator and the libfprint one)
// write their images this way, so the module and the processing library take either.
#ifndef QV_KIT_IMAGE_RECORD_H
#define QV_KIT_IMAGE_RECORD_H

#include <stddef.h>
#include <stdint.h>

namespace kit {

struct ImageView {
  uint32_t width = 0, height = 0;
  uint32_t resolution = 500;      // pixels per inch, horizontal and vertical
  uint32_t finger_position = 0;   // 0 unknown, 1..10
  uint32_t quality = 0;           // 0..100
  uint32_t impression_type = 0;   // 0 live-scan plain
  uint32_t cbeff_id = 0;          // ANSI only: format owner and type of the product
  uint32_t device_id = 0;         // capture device id, 16 bits
};

// Bytes of a one-view record of `format` for an image of width x height; 0 for a format
// this library does not write.
size_t ImageRecordSize(uint32_t format, uint32_t width, uint32_t height);

// Writes the record into out (ImageRecordSize bytes). pixels: width * height bytes.
void WriteImageRecord(uint32_t format, const ImageView& view, const uint8_t* pixels, uint8_t* out);

}  // namespace kit

#endif
