// The WSQ codec of the processing stand-in: a real file made by another encoder decodes to its
// reference pixels, the wavelet passes reconstruct exactly, files written hold only the
// standard's markers and tables and meet the asked rate, and damaged files are refused
// without reading outside them.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fingersynth.h"
#include "qvmx_kit.h"
#include "test_files.h"
#include "wsq_codec.h"
#include "wsq_internal.h"

using namespace qvmx;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) { return qvtest::ReadWholeFile(path); }

struct Sample {
  std::vector<uint8_t> wsq;
  std::vector<uint8_t> pixels;  // the reference decoding
  // The sides are fixed here rather than read from either file. RealSample uses them to find the
  // pixel data, and the decoding test checks the codec's own answer against them.
  uint32_t width = 832, height = 768;
};

// Both files are read once, on the first call, and later callers share the same constant object. A
// missing or short file leaves its vector empty instead of failing here.
const Sample& RealSample() {
  static const Sample s = [] {
    Sample r;
    r.wsq = ReadFile(std::string(QV_WSQ_DATA) + "/sample.wsq");
    const std::vector<uint8_t> pgm = ReadFile(std::string(QV_WSQ_DATA) + "/sample-decoded.pgm");
    const size_t n = static_cast<size_t>(r.width) * r.height;
    // The PGM header is not parsed. One-byte pixels end the file, so the last 832 * 768 = 638,976
    // bytes are the image whatever the header's length.
    if (pgm.size() >= n) r.pixels.assign(pgm.end() - static_cast<std::ptrdiff_t>(n), pgm.end());
    return r;
  }();
  return s;
}

// Peak signal-to-noise ratio in decibels. The loop runs over the length of a, so b must be at
// least as long. The byte differences are taken as int and cannot wrap. Images that are one level
// apart in every pixel give 10 * log10(65025), about 48.1. Identical images would divide by zero,
// so they return 99, above any floor used here.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
  return squares ? 10 * log10(255.0 * 255.0 * a.size() / squares) : 99;
}

// The file's segments: marker and body (for SOB, the body runs on to the next marker).
struct Segment {
  uint8_t marker;
  std::vector<uint8_t> body;
};

// Walks a well-formed file from marker to marker; it is meant for good files, as the lengths it
// reads are not checked against the end. A byte that is not 0xFF where a marker is due is reported
// but does not stop the walk.
std::vector<Segment> Segments(const std::vector<uint8_t>& f) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i + 1 < f.size()) {
    EXPECT_EQ(f[i], 0xFF) << "at " << i;
    const uint8_t m = f[i + 1];
    i += 2;
    Segment s{m, {}};
    // These two markers stand alone with no length field; reading one after them would take the
    // next marker for a length.
    if (m != wsq::kSOI && m != wsq::kEOI) {
      // The length is big-endian and counts its own two bytes, so the body starts at i + 2 and
      // ends at i + len. A stored length of 58 gives a body of 56 bytes.
      const size_t len = static_cast<size_t>(f[i]) << 8 | f[i + 1];
      s.body.assign(f.begin() + static_cast<std::ptrdiff_t>(i + 2), f.begin() + static_cast<std::ptrdiff_t>(i + len));
      i += len;
      // Coded data follows the block header without a length of its own. A data byte 0xFF is
      // followed by a stuffed 0x00, so only 0xFF with a nonzero byte after it ends the block. The
      // skipped data is not added to body, which keeps the header alone.
      if (m == wsq::kSOB)
        while (i + 1 < f.size() && !(f[i] == 0xFF && f[i + 1] != 0)) ++i;
    }
    out.push_back(s);
  }
  return out;
}

// A failed encode is recorded as a test failure, but the vector is still returned, so the caller's
// own checks run on whatever it holds.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, double bpp, uint32_t ppi = 500) {
  WsqRate rate;
  rate.bits_per_pixel = bpp;
  std::vector<uint8_t> out;
  EXPECT_EQ(WsqEncode(px.data(), w, h, ppi, rate, &out), 0);
  return out;
}

// ---------------------------------------------------------------------------------------

TEST(Wsq, RealFileDecodesToItsReferencePixels) {
  const Sample& s = RealSample();
  ASSERT_FALSE(s.wsq.empty()) << "tests/data/wsq/sample.wsq";
  ASSERT_EQ(s.pixels.size(), static_cast<size_t>(s.width) * s.height);
  WsqInfo info;
  ASSERT_EQ(WsqReadInfo(s.wsq.data(), s.wsq.size(), &info), 0);
  EXPECT_EQ(info.width, s.width);
  EXPECT_EQ(info.height, s.height);
  std::vector<uint8_t> px;
  ASSERT_EQ(WsqDecode(s.wsq.data(), s.wsq.size(), &info, &px), 0);
  EXPECT_EQ(info.width, s.width);
  EXPECT_EQ(info.height, s.height);
  EXPECT_EQ(info.ppi, 500u);
  EXPECT_EQ(info.bpp, 8u);
  EXPECT_EQ(px, s.pixels);
}

// A binary PGM's sides and pixels; false for anything else.
bool ReadPgm(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* pixels) {
  const std::vector<uint8_t> f = ReadFile(path);
  size_t i = 0;
  auto number = [&](uint32_t* v) {
    while (i < f.size() && (isspace(f[i]) || f[i] == '#')) {
      if (f[i] == '#')
        while (i < f.size() && f[i] != '\n') ++i;
      else
        ++i;
    }
    if (i >= f.size() || !isdigit(f[i])) return false;
    *v = 0;
    while (i < f.size() && isdigit(f[i])) *v = *v * 10 + static_cast<uint32_t>(f[i++] - '0');
    return true;
  };
  uint32_t maxval = 0;
  if (f.size() < 2 || f[0] != 'P' || f[1] != '5') return false;
  i = 2;
  if (!number(width) || !number(height) || !number(&maxval) || maxval != 255) return false;
  ++i;  // the one whitespace byte before the pixels
  const size_t n = static_cast<size_t>(*width) * *height;
  if (f.size() - i != n) return false;
  pixels->assign(f.begin() + static_cast<std::ptrdiff_t>(i), f.end());
  return true;
}

// The public files of ../shared/realdata/wsq, made by other encoders at 255 and 500 ppi, each
// decode to their reference pixels exactly: not one pixel a grey level off.
TEST(Wsq, PublicFilesDecodeToTheReferencePixelsExactly) {
  const std::string dir = std::string(QV_REALDATA) + "/wsq";
  if (ReadFile(dir + "/sample.wsq").empty()) GTEST_SKIP() << dir << " is absent (a clone without ../shared)";
  std::vector<std::string> names = {"sample", "nist/sample"};
  for (int i = 1; i <= 14; ++i) names.push_back("nist/fp-" + std::to_string(i));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFile(dir + "/" + name + ".wsq");
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> expected;
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(ReadPgm(dir + "/" + name + "-decoded.pgm", &w, &h, &expected));
    WsqInfo info;
    std::vector<uint8_t> px;
    ASSERT_EQ(WsqDecode(file.data(), file.size(), &info, &px), 0);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    ASSERT_EQ(px.size(), expected.size());
    size_t differ = 0;
    for (size_t i = 0; i < px.size(); ++i) differ += px[i] != expected[i];
    EXPECT_EQ(differ, 0u) << "pixels of " << px.size();
  }
}

TEST(Wsq, WaveletPassesReconstructExactly) {
  // The sides cover a single pixel, odd and even lengths, and images much longer one way, since
  // halving an odd side leaves two unequal parts.
  const std::pair<uint32_t, uint32_t> sides[] = {{1, 1}, {2, 3}, {7, 5}, {64, 64}, {65, 63}, {33, 130}, {300, 401}};
  for (const auto& wh : sides) {
    SCOPED_TRACE(std::to_string(wh.first) + "x" + std::to_string(wh.second));
    const uint32_t w = wh.first, h = wh.second;
    std::vector<float> plane(static_cast<size_t>(w) * h);
    uint32_t seed = 12345;
    for (float& v : plane) {
      // A linear congruential generator with a fixed seed gives the same plane on each run. The
      // product wraps modulo 2^32 by design, and the value is taken from bit 16 upward because the
      // low bits repeat quickly. Samples range from -128 to 127.
      seed = seed * 1103515245u + 12345u;
      v = static_cast<float>((seed >> 16) % 256) - 128.0f;
    }
    // Both passes work in place, so the input has to be kept for the comparison.
    const std::vector<float> before = plane;
    wsq::Layout layout;
    wsq::BuildLayout(w, h, &layout);
    // Every coefficient lies in exactly one subband.
    std::vector<int> cover(plane.size(), 0);
    for (const wsq::Rect& r : layout.bands) {
      // These bounds must hold before the counting loop below, which would otherwise write outside
      // cover.
      ASSERT_LE(r.x + r.w, w);
      ASSERT_LE(r.y + r.h, h);
      for (uint32_t y = 0; y < r.h; ++y)
        for (uint32_t x = 0; x < r.w; ++x) ++cover[static_cast<size_t>(r.y + y) * w + r.x + x];
    }
    // A gap between subbands leaves a 0 and an overlap leaves a 2 or more, so this one comparison
    // catches both.
    for (int c : cover) ASSERT_EQ(c, 1);
    wsq::Decompose(layout, wsq::StandardFilters(), plane.data(), w);
    // Without this, two passes that did nothing would count as exact reconstruction.
    EXPECT_NE(plane, before);
    wsq::Reconstruct(layout, wsq::StandardFilters(), plane.data(), w);
    float worst = 0;
    for (size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, fabsf(plane[i] - before[i]));
    // The samples reach 128 in size, so a thousandth allows for float rounding and little else.
    EXPECT_LT(worst, 1e-3f);
  }
}

TEST(Wsq, HuffmanLengthsStayWithinSixteenBitsAndLeaveAllOnesFree) {
  uint32_t freq[256] = {};
  // Fibonacci frequencies make the deepest tree.
  uint32_t a = 1, b = 1;
  // Symbols 1 to 39 get the Fibonacci numbers 1, 1, 2, 3, 5 and so on. The largest, 63,245,986,
  // still fits 32 bits. Unlimited Huffman coding of such weights goes well past 16 levels, so
  // CodeLengths has to shorten codes here.
  for (int s = 1; s < 40; ++s) {
    freq[s] = a;
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  freq[200] = 1;
  uint8_t lengths[256];
  wsq::CodeLengths(freq, lengths);
  double kraft = 0;
  for (int s = 0; s < 256; ++s) {
    // Length 0 stands for an unused symbol, so a symbol that occurs must have a nonzero length and
    // one that does not occur must have none.
    EXPECT_EQ(lengths[s] != 0, freq[s] != 0) << s;
    EXPECT_LE(lengths[s], 16) << s;
    // A code of length L takes up 2^-L of the code space. Lengths 1 and 1 add up to 1.0 and use
    // every pattern, while 1 and 2 add up to 0.75 and leave 11 free. The sum must therefore stay
    // strictly below 1 for the all-ones code to remain unused.
    if (lengths[s]) kraft += ldexp(1.0, -lengths[s]);
  }
  EXPECT_LT(kraft, 1.0);
  wsq::HuffmanSpec spec;
  uint16_t codes[256];
  wsq::SpecFromLengths(lengths, &spec, codes);
  wsq::HuffmanDecoder d;
  EXPECT_TRUE(wsq::BuildDecoder(spec, &d));
  // One symbol alone gets a one-bit code.
  uint32_t one[256] = {};
  one[7] = 1000;
  wsq::CodeLengths(one, lengths);
  // Zero bits would mark the symbol as unused, so one bit is the least it can have; the other
  // one-bit pattern stays free.
  EXPECT_EQ(lengths[7], 1);
}

TEST(Wsq, FilesMeetTheRateAndHoldOnlyTheStandardsSegments) {
  struct Case {
    const char* name;
    std::vector<uint8_t> px;
    uint32_t w, h;
    double bpp;
    // The lowest accepted Psnr, in decibels, between the decoded file and the source pixels.
    double min_psnr;
  };
  const Sample& s = RealSample();
  const std::vector<uint8_t> finger = fingersynth::Generate(3, 1, 400, 500);
  const std::vector<uint8_t> odd = fingersynth::Generate(4, 0, 333, 417);
  const Case cases[] = {
      {"real 0.75", s.pixels, s.width, s.height, 0.75, 40},
      {"real 2.25", s.pixels, s.width, s.height, 2.25, 45},
      {"synthetic 0.75", finger, 400, 500, 0.75, 28},
      {"synthetic 2.25", finger, 400, 500, 2.25, 32},
      {"odd sides 1.0", odd, 333, 417, 1.0, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1000 differs from the helper's default of 500, so the checks below show that the asked
    // resolution reaches the file.
    const std::vector<uint8_t> file = Encode(c.px, c.w, c.h, c.bpp, 1000);
    // Bits become bytes: 400 x 500 at 0.75 bits per pixel is 18,750 bytes, and the 5 percent
    // margin is about 937 either way.
    const double target = c.bpp * c.w * c.h / 8;
    EXPECT_NEAR(static_cast<double>(file.size()), target, 0.05 * target);
    std::vector<uint8_t> back;
    WsqInfo info;
    ASSERT_EQ(WsqDecode(file.data(), file.size(), &info, &back), 0);
    EXPECT_EQ(info.width, c.w);
    EXPECT_EQ(info.height, c.h);
    EXPECT_EQ(info.ppi, 1000u);
    EXPECT_GT(Psnr(back, c.px), c.min_psnr);

    // The markers are gathered as hex text so that one comparison after the loop checks their
    // order, their number and the absence of others.
    std::string markers;
    for (const Segment& seg : Segments(file)) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02X ", seg.marker);
      markers += hex;
      switch (seg.marker) {
        case wsq::kCOM: {
          const std::string text(seg.body.begin(), seg.body.end());
          // Searching backwards from position 0 can match only at the start, which makes this a
          // prefix test.
          EXPECT_EQ(text.rfind("NIST_COM 9\n", 0), 0u) << text;
          // The newlines on both sides make the match a whole line, so a longer number or another
          // field ending in PPI does not pass.
          EXPECT_NE(text.find("\nPPI 1000\n"), std::string::npos) << text;
          EXPECT_NE(text.find("\nPIX_WIDTH " + std::to_string(c.w) + "\n"), std::string::npos) << text;
          EXPECT_NE(text.find("\nCOMPRESSION WSQ\n"), std::string::npos) << text;
          break;
        }
        case wsq::kDTT:
          // Two length bytes, then half of each symmetric filter: 5 coefficients for the 9-tap and
          // 4 for the 7-tap, at six bytes each, give 2 + 54 = 56.
          ASSERT_EQ(seg.body.size(), 56u);
          EXPECT_EQ(seg.body[0], 9);
          EXPECT_EQ(seg.body[1], 7);
          break;
        case wsq::kDQT:
          // Three bytes hold the bin centre as a decimal scale and a 16-bit value, here 44 with
          // scale 2. Then come six bytes for each of 64 subbands, 387 in all.
          ASSERT_EQ(seg.body.size(), 3u + 6 * 64);
          EXPECT_EQ(seg.body[0], 2);  // bin centre 0.44
          EXPECT_EQ(seg.body[2], 44);
          for (int k = 60; k < 64; ++k) EXPECT_EQ(seg.body[3 + 6 * k + 2], 0) << k;  // never coded
          break;
        case wsq::kSOF:
          ASSERT_EQ(seg.body.size(), 15u);
          // Height comes before width, both big-endian: a width of 400 is stored as 01 90. The
          // damage tests below rely on the same offsets.
          EXPECT_EQ(seg.body[2] << 8 | seg.body[3], static_cast<int>(c.h));
          EXPECT_EQ(seg.body[4] << 8 | seg.body[5], static_cast<int>(c.w));
          break;
        default:
          break;
      }
    }
    // In order: start, comment, filters, quantisation, frame, a Huffman table and its block, a
    // second table with the two remaining blocks, and the end. The second and third blocks share
    // one table.
    EXPECT_EQ(markers, "A0 A8 A4 A5 A2 A6 A3 A6 A3 A3 A1 ");
  }
}

// Which subbands a file codes depends on their variances alone, as the standard's encoder has
// it (a variance of 1.01 or more): never on the rate. A subband whose bin would be 5 standard
// deviations or wider is left out of the rate model only, and still coded.
TEST(Wsq, TheSubbandsCodedAreTheSameAtEveryRate) {
  struct Case {
    const char* name;
    std::vector<uint8_t> px;
    uint32_t w, h;
  };
  const Sample& s = RealSample();
  const Case cases[] = {
      {"real", s.pixels, s.width, s.height},
      {"synthetic", fingersynth::Generate(3, 1, 400, 500), 400, 500},
      {"odd sides", fingersynth::Generate(4, 0, 333, 417), 333, 417},
  };
  // The subbands the file's quantisation table gives a bin width.
  auto coded = [](const std::vector<uint8_t>& file) {
    std::string set(wsq::kSubbands, '-');
    for (const Segment& seg : Segments(file))
      if (seg.marker == wsq::kDQT && seg.body.size() == 3u + 6 * wsq::kSubbands)
        for (int k = 0; k < wsq::kSubbands; ++k)
          if (seg.body[3 + 6 * k + 1] || seg.body[3 + 6 * k + 2]) set[static_cast<size_t>(k)] = 'Q';
    return set;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at_most = coded(Encode(c.px, c.w, c.h, 6.0));
    EXPECT_GT(std::count(at_most.begin(), at_most.end(), 'Q'), 40) << at_most;
    EXPECT_EQ(at_most.substr(60), "----");  // the finest diagonal quarter never is
    for (double bpp : {0.1, 0.3, 0.75, 2.25}) EXPECT_EQ(coded(Encode(c.px, c.w, c.h, bpp)), at_most) << bpp;
  }
}

TEST(Wsq, TargetSizeIsMetWithinItsToleranceOrRefused) {
  const std::vector<uint8_t> finger = fingersynth::Generate(5, 2, 320, 400);
  struct Case {
    uint32_t bytes, tolerance;
    int32_t status;
  };
  // The 100-byte case cannot be met at any quality, as the quantisation segment alone has a body
  // of 387 bytes.
  const Case cases[] = {{12000, 3, 0}, {30000, 2, 0}, {8000, 0, 0}, {100, 10, QVMX_E_NOT_SUPPORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WsqRate rate;
    rate.target_bytes = c.bytes;
    rate.tolerance_percent = c.tolerance;
    std::vector<uint8_t> out;
    ASSERT_EQ(WsqEncode(finger.data(), 320, 400, 500, rate, &out), c.status);
    if (c.status) continue;
    // A tolerance of 0 is held to 5 percent here, so 8000 bytes may vary by 400, while 12000 at 3
    // percent may vary by 360.
    EXPECT_NEAR(static_cast<double>(out.size()), c.bytes, c.bytes * (c.tolerance ? c.tolerance : 5) / 100.0);
  }
  std::vector<uint8_t> out;
  WsqRate none;
  none.bits_per_pixel = 0;
  EXPECT_EQ(WsqEncode(finger.data(), 320, 400, 500, none, &out), QVMX_E_INVALID_PARAMETER);
  // The default rate is used in these two calls so that the side alone is at fault: first zero,
  // then 4097, one past the largest side.
  EXPECT_EQ(WsqEncode(finger.data(), 0, 400, 500, WsqRate(), &out), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(WsqEncode(finger.data(), 4097, 1, 500, WsqRate(), &out), QVMX_E_INVALID_PARAMETER);
}

TEST(Wsq, TinyFlatAndOddImagesRoundTrip) {
  struct Case {
    uint32_t w, h;
    uint8_t base;
    int spread;
  };
  const Case cases[] = {{1, 1, 77, 0}, {7, 5, 10, 200}, {3, 9, 0, 255}, {64, 64, 128, 0}, {129, 31, 50, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h);
    // The remainder keeps the added part within 0 to spread, and base plus spread stays below 256
    // in each case, so the cast loses nothing. The row number times 11 shifts the pattern from row
    // to row. In the 7 x 5 case, pixel 8 is 10 + (296 + 11) % 201 = 116.
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = static_cast<uint8_t>(c.base + (c.spread ? (i * 37 + i / c.w * 11) % (c.spread + 1) : 0));
    // The file size is not checked here: one pixel at 6 bits asks for less than a byte, which the
    // headers alone exceed.
    const std::vector<uint8_t> file = Encode(px, c.w, c.h, 6.0);
    std::vector<uint8_t> back;
    WsqInfo info;
    ASSERT_EQ(WsqDecode(file.data(), file.size(), &info, &back), 0);
    ASSERT_EQ(back.size(), px.size());
    // A flat image is its shift alone; a pattern this small keeps its coarse shape only (its
    // subbands are too short for the variances the bit allocation is cut from).
    if (c.spread == 0) EXPECT_EQ(back, px);
    else EXPECT_GT(Psnr(back, px), 10.0);
  }
}

// Every file the encoder writes decodes: flat images (nothing but the shift to code, so no
// subband coded and no block written, at any size), near-flat ones (one pixel off, or noise of
// one grey level), and every tiny size; sides the encoder cannot code are refused with a
// status and nothing written.
TEST(Wsq, EveryFileWrittenDecodesFlatNearFlatAndTiny) {
  enum Kind { kFlat, kOnePixelOff, kNoiseOfOne, kRandom };
  auto image = [](uint32_t w, uint32_t h, Kind kind) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 0xF0);
    uint32_t seed = w * 7919u + h;
    for (size_t i = 0; i < px.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      if (kind == kNoiseOfOne) px[i] = static_cast<uint8_t>(0xF0 + (seed >> 16 & 1));
      if (kind == kRandom) px[i] = static_cast<uint8_t>(seed >> 16);
    }
    if (kind == kOnePixelOff) px[px.size() / 2] = 0xF1;
    return px;
  };
  auto check = [&](uint32_t w, uint32_t h, Kind kind, double bpp) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind) + " at " +
                 std::to_string(bpp));
    const std::vector<uint8_t> px = image(w, h, kind);
    WsqRate rate;
    rate.bits_per_pixel = bpp;
    std::vector<uint8_t> file, back;
    ASSERT_EQ(WsqEncode(px.data(), w, h, 500, rate, &file), 0);
    WsqInfo info;
    ASSERT_EQ(WsqReadInfo(file.data(), file.size(), &info), 0);
    ASSERT_EQ(WsqDecode(file.data(), file.size(), &info, &back), 0);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    ASSERT_EQ(back.size(), px.size());
    if (kind == kFlat) {
      EXPECT_EQ(back, px);
    } else if (kind != kRandom) {
      int worst = 0;
      for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, abs(back[i] - px[i]));
      EXPECT_LE(worst, 2);
    }
  };
  const std::pair<uint32_t, uint32_t> large[] = {{320, 400}, {500, 500}, {1000, 1000}, {4096, 1}, {1, 4096}};
  for (const auto& wh : large)
    for (Kind kind : {kFlat, kOnePixelOff, kNoiseOfOne}) check(wh.first, wh.second, kind, 0.75);
  for (uint32_t w = 1; w <= 20; ++w)
    for (uint32_t h = 1; h <= 20; ++h)
      for (Kind kind : {kFlat, kOnePixelOff, kRandom})
        for (double bpp : {0.75, 6.0}) check(w, h, kind, bpp);

  const std::vector<uint8_t> px(2 * 4097, 0xF0);
  const std::pair<uint32_t, uint32_t> refused[] = {{0, 1}, {1, 0}, {4097, 1}, {1, 4097}};
  for (const auto& wh : refused) {
    SCOPED_TRACE(std::to_string(wh.first) + "x" + std::to_string(wh.second));
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(WsqEncode(px.data(), wh.first, wh.second, 500, WsqRate(), &out), QVMX_E_INVALID_PARAMETER);
    EXPECT_EQ(out, std::vector<uint8_t>({1, 2, 3}));
  }
}

// A block's data ends with one bits up to the next marker: the rest of its last byte, and
// whole bytes of them too (0xFF, stuffed 0xFF 0x00), as some encoders write. Any run of them
// is read as padding; a zero bit among them is data left over.
TEST(Wsq, WholeBytesOfPaddingBeforeAMarkerAreRead) {
  const Sample& s = RealSample();
  const std::vector<uint8_t>& good = s.wsq;
  ASSERT_FALSE(good.empty());
  // The second DHT follows the first block's data; EOI follows the last block's.
  std::vector<size_t> dht;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == wsq::kDHT) dht.push_back(i);
  ASSERT_EQ(dht.size(), 2u);
  const size_t eoi = good.size() - 2;
  ASSERT_EQ(good[eoi + 1], wsq::kEOI);
  std::vector<uint8_t> ones9;  // 72 bits, more than the reader holds at once
  for (int i = 0; i < 9; ++i) ones9.insert(ones9.end(), {0xFF, 0x00});
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    int32_t status;
  };
  const Case cases[] = {
      {"one padding byte before EOI", eoi, {0xFF, 0x00}, 0},
      {"nine padding bytes before EOI", eoi, ones9, 0},
      {"one padding byte before the next block's table", dht[1], {0xFF, 0x00}, 0},
      {"a padding byte, then one with a zero bit", eoi, {0xFF, 0x00, 0xFE}, QVMX_E_BAD_RECORD},
      {"a zero byte before EOI", eoi, {0x00}, QVMX_E_BAD_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(c.at), c.bytes.begin(), c.bytes.end());
    WsqInfo info;
    std::vector<uint8_t> px;
    const int32_t st = WsqDecode(f.data(), f.size(), &info, &px);
    EXPECT_EQ(st, c.status);
    if (st == 0 && c.status == 0) EXPECT_EQ(px, s.pixels);
  }
}

// Damaged files: each is refused with a status, never read beyond its end (the sanitizer
// builds check that), and never makes the decoder allocate for sides the data cannot hold.
TEST(Wsq, DamagedFilesAreRefused) {
  const Sample& s = RealSample();
  const std::vector<uint8_t>& good = s.wsq;
  std::vector<uint8_t> px;
  WsqInfo info;
  // Every cut of the file (on a stride, and each of the last bytes) fails.
  for (size_t n = 1; n < good.size(); n += (n + 64 < good.size() ? 97 : 1)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(WsqDecode(cut.data(), cut.size(), &info, &px), QVMX_E_BAD_RECORD) << n;
  }
  const std::vector<Segment> segs = Segments(good);
  auto offset_of = [&](uint8_t marker) {
    for (size_t i = 0; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == marker) return i;
    return size_t{0};
  };
  const size_t sof = offset_of(wsq::kSOF), dht = offset_of(wsq::kDHT), sob = offset_of(wsq::kSOB),
               dtt = offset_of(wsq::kDTT);
  ASSERT_TRUE(sof && dht && sob && dtt);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>*)> damage;
    int32_t status;
  };
  const Case cases[] = {
      {"no SOI", [](std::vector<uint8_t>* f) { (*f)[1] = 0xD8; }, QVMX_E_BAD_RECORD},
      {"a marker of another format", [&](std::vector<uint8_t>* f) { (*f)[dtt + 1] = 0xDB; }, QVMX_E_BAD_RECORD},
      {"segment longer than the file", [&](std::vector<uint8_t>* f) { (*f)[dtt + 2] = 0xFF; }, QVMX_E_BAD_RECORD},
      {"segment length below its own field", [&](std::vector<uint8_t>* f) { (*f)[dtt + 2] = 0, (*f)[dtt + 3] = 1; },
       QVMX_E_BAD_RECORD},
      {"filters of other lengths", [&](std::vector<uint8_t>* f) { (*f)[dtt + 4] = 7; }, QVMX_E_NOT_SUPPORTED},
      {"width beyond the limit", [&](std::vector<uint8_t>* f) { (*f)[sof + 8] = 0x10, (*f)[sof + 9] = 0x01; },
       QVMX_E_BAD_RECORD},
      {"width of zero", [&](std::vector<uint8_t>* f) { (*f)[sof + 8] = 0, (*f)[sof + 9] = 0; }, QVMX_E_BAD_RECORD},
      {"Huffman counts beyond the segment", [&](std::vector<uint8_t>* f) { (*f)[dht + 5 + 15] = 200; },
       QVMX_E_BAD_RECORD},
      {"block naming an undefined table", [&](std::vector<uint8_t>* f) { (*f)[sob + 4] = 5; }, QVMX_E_BAD_RECORD},
      {"block data that matches no code",
       [&](std::vector<uint8_t>* f) {
         for (size_t i = sob + 5; i < sob + 45; i += 2) (*f)[i] = 0xFF, (*f)[i + 1] = 0x00;
       },
       QVMX_E_BAD_RECORD},
      {"a second frame", [&](std::vector<uint8_t>* f) {
         f->insert(f->begin() + static_cast<std::ptrdiff_t>(sof), f->begin() + static_cast<std::ptrdiff_t>(sof),
                   f->begin() + static_cast<std::ptrdiff_t>(sof + 19));
       }, QVMX_E_BAD_RECORD},
      {"no end of image", [](std::vector<uint8_t>* f) { f->resize(f->size() - 2); }, QVMX_E_BAD_RECORD},
      {"bytes between the block data and the next marker",
       [&](std::vector<uint8_t>* f) { f->insert(f->end() - 2, {0x12, 0x34}); }, QVMX_E_BAD_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    c.damage(&f);
    EXPECT_EQ(WsqDecode(f.data(), f.size(), &info, &px), c.status);
  }
  // Large sides that a short file cannot describe: refused before any allocation. (The
  // subbands its table codes would grow with them; a flat file codes none, and is a flat
  // image of any size.)
  std::vector<uint8_t> texture(16 * 16);
  for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint8_t>((i * 37 + i / 16 * 101) % 251);
  const std::vector<uint8_t> tiny = Encode(texture, 16, 16, 4.0);
  std::vector<uint8_t> claim = tiny;
  const size_t at = [&] {
    for (size_t i = 0; i + 1 < claim.size(); ++i)
      if (claim[i] == 0xFF && claim[i + 1] == wsq::kSOF) return i;
    return size_t{0};
  }();
  claim[at + 6] = claim[at + 8] = 0x10;  // 4096 x 4096
  claim[at + 7] = claim[at + 9] = 0x00;
  EXPECT_EQ(WsqReadInfo(claim.data(), claim.size(), &info), QVMX_E_BAD_RECORD);
  EXPECT_EQ(WsqDecode(claim.data(), claim.size(), &info, &px), QVMX_E_BAD_RECORD);
  EXPECT_EQ(WsqDecode(nullptr, 10, &info, &px), QVMX_E_INVALID_PARAMETER);
}

}  // namespace
