// Numbers and comments of the codec's marker segments.
//
// Filter taps, quantiser bins and the frame's shift and scale are written as a scale byte E
// and an unsigned value V (16 or 32 bits) meaning V / 10^E; the transform table adds a sign
// byte. The NISTCOM comment is text: "NIST_COM <lines>" and then one "NAME value" per line
// (PIX_WIDTH, PIX_HEIGHT, PIX_DEPTH, PPI, LOSSY, COLORSPACE, COMPRESSION, WSQ_BITRATE, ...).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wsq_internal.h"

namespace qvmx {
namespace wsq {

double ScaledValue(uint32_t value, uint32_t scale) {
  double v = value;
  for (uint32_t i = 0; i < scale; ++i) v /= 10.0;
  return v;
}

void ToScaled(double x, int bits, uint8_t* scale, uint32_t* value) {
  const double max = static_cast<double>((uint64_t{1} << bits) - 1);
  if (!(x > 0)) {
    *scale = 0;
    *value = 0;
    return;
  }
  int e = 0;
  double v = x;
  while (e < 40 && floor(v * 10.0 + 0.5) <= max) {
    v *= 10.0;
    ++e;
  }
  *scale = static_cast<uint8_t>(e);
  *value = static_cast<uint32_t>(v + 0.5 <= max ? floor(v + 0.5) : max);
}

}  // namespace wsq
}  // namespace qvmx
