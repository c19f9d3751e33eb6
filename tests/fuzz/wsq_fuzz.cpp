// The WSQ decoder. Outside input is a file to decode: a file the decoder takes has the sides
// its frame header states, the same as read from the headers alone; a small decoded image coded
// again decodes to the same sides. The same bytes are also taken as a small image to code: the
// encoder's file must decode, whatever the pixels.
#include <vector>

#include "fuzz_check.h"
#include "qvmx_kit.h"
#include "wsq_codec.h"

using namespace qvmx;

namespace {

void CheckRoundTrip(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, double bpp) {
  WsqRate rate;
  rate.bits_per_pixel = bpp;
  std::vector<uint8_t> coded;
  QV_FUZZ_CHECK(WsqEncode(pixels.data(), w, h, 500, rate, &coded) == 0);
  WsqInfo info;
  std::vector<uint8_t> back;
  QV_FUZZ_CHECK(WsqDecode(coded.data(), coded.size(), &info, &back) == 0);
  QV_FUZZ_CHECK(info.width == w && info.height == h && info.ppi == 500 && back.size() == pixels.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WsqInfo info;
  std::vector<uint8_t> pixels;
  if (WsqDecode(data, size, &info, &pixels) == 0) {
    QV_FUZZ_CHECK(pixels.size() == static_cast<size_t>(info.width) * info.height);
    QV_FUZZ_CHECK(info.width >= 1 && info.width <= kWsqMaxSide && info.height >= 1 && info.height <= kWsqMaxSide);
    WsqInfo head;
    QV_FUZZ_CHECK(WsqReadInfo(data, size, &head) == 0);
    QV_FUZZ_CHECK(head.width == info.width && head.height == info.height);  // a NISTCOM may follow the frame
    if (pixels.size() <= 128 * 128) CheckRoundTrip(pixels, info.width, info.height, 2.0);
  }
  // The bytes as an image: two bytes of sides (up to 64 x 64), one of rate, the rest the
  // pixels, repeated to fill.
  if (size >= 4) {
    const uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> image(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < image.size(); ++i) image[i] = data[3 + i % (size - 3)];
    CheckRoundTrip(image, w, h, 0.25 + data[2] % 32 * 0.25);
  }
  return 0;
}
