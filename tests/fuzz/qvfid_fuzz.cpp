// QvFid images from outside: what the parser accepts is exactly what the writer writes for
// the fields it read (every byte of the file is a field, a zero or a pixel).
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "qvfid.h"

using namespace qvmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvFid image;
  if (ParseQvFid(data, size, &image) != 0) return 0;
  QV_FUZZ_CHECK(image.pixels == data + kQvFidHeaderBytes);
  const std::vector<uint8_t> upright = QvFidUprightPixels(image);
  QV_FUZZ_CHECK(upright.size() == static_cast<size_t>(image.width) * image.height);
  // The first stored row is the top row unless the image is stored bottom up.
  const size_t first_row = (image.flags & kQvFidBottomUp) ? (image.height - 1) * static_cast<size_t>(image.width) : 0;
  const uint8_t stored = image.pixels[first_row];
  QV_FUZZ_CHECK(upright[0] == ((image.flags & kQvFidRidgesLight) ? 255 - stored : stored));
  std::vector<uint8_t> out;
  QV_FUZZ_CHECK(WriteQvFid(image, &out) == 0);
  QV_FUZZ_CHECK(out.size() == size && memcmp(out.data(), data, size) == 0);
  return 0;
}
