// The lossless QVZ coder. Outside input is a container to decode: whatever decodes must
// code again into a container that decodes to the same pixels and header. The same bytes
// are also taken as a small image to code: the coder must be lossless on every image.
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "qvz_codec.h"

using namespace qvmx;

namespace {

void CheckRoundTrip(const QvzInfo& info, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> coded;
  QV_FUZZ_CHECK(QvzEncode(info, pixels.data(), &coded) == 0);
  QvzInfo read;
  QV_FUZZ_CHECK(QvzReadInfo(coded.data(), coded.size(), &read) == 0);
  std::vector<uint8_t> decoded;
  QV_FUZZ_CHECK(QvzDecode(coded.data(), coded.size(), &read, &decoded) == 0);
  QV_FUZZ_CHECK(read.width == info.width && read.height == info.height && read.resolution == info.resolution);
  QV_FUZZ_CHECK(read.finger_position == info.finger_position && read.impression_type == info.impression_type);
  QV_FUZZ_CHECK(decoded == pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvzInfo info;
  std::vector<uint8_t> pixels;
  if (QvzDecode(data, size, &info, &pixels) == 0) {
    QV_FUZZ_CHECK(pixels.size() == static_cast<size_t>(info.width) * info.height);
    CheckRoundTrip(info, pixels);
  }
  // The bytes as an image: two bytes of sides (up to 64 x 64), the rest the pixels,
  // repeated to fill.
  if (size >= 3) {
    QvzInfo raw;
    raw.width = 1 + data[0] % 64;
    raw.height = 1 + data[1] % 64;
    std::vector<uint8_t> image(static_cast<size_t>(raw.width) * raw.height);
    for (size_t i = 0; i < image.size(); ++i) image[i] = data[2 + i % (size - 2)];
    CheckRoundTrip(raw, image);
  }
  return 0;
}
