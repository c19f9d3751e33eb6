// The image half of the stand-in processing library: image records, QvFid and raw
// conversion, the QVZ coder and the compression session, the quality score, and extraction
// from image records. The library is linked directly; the self-contained record, QvFid and
// coder sources are built in as well so records can be written and read byte for byte.
#include <math.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/qvmx_api.h"
#include "fid_record.h"
#include "fingersynth.h"
#include "qvfid.h"
#include "qvmx_control.h"
#include "qvmx_kit.h"
#include "qvz_codec.h"
#include "wsq_codec.h"

using namespace qvmx;

namespace {

constexpr uint32_t kAnsi = QVMX_FID_ANSI_381;
constexpr uint32_t kIso = QVMX_FID_ISO_19794_4;
// Most record tests loop over both formats. They differ in the four bytes of the CBEFF id, which
// only the ANSI header has, so its views start at 36 instead of 32.
constexpr uint32_t kFormats[] = {kAnsi, kIso};

std::vector<uint8_t> Finger(uint64_t seed, uint32_t w, uint32_t h, uint64_t impression = 1) {
  // The order of the arguments changes here: the generator takes the impression second, while
  // Finger has it last so that it can default to 1. The same seed with another impression is the
  // same finger pressed again.
  return fingersynth::Generate(seed, impression, w, h);
}

// Pixels with a pattern that differs per view, so a mixed-up view shows.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, uint8_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  // Each step to the right adds 7 and each new row another 13, wrapping at 256. With seed 1 and
  // width 7, pixel 7 starts the second row and is 1 + 49 + 13 = 63, so a swapped width or a
  // shifted row changes the picture.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i * 7 + (i / w) * 13);
  return px;
}

// The view only points at px, so the vector must outlive every use of the view, and a temporary
// must not be passed. Quality and impression type are derived from the finger position, which
// makes the views of one record tell apart: position 7 gives quality 47 and type 1.
FidView View(const std::vector<uint8_t>& px, uint16_t w, uint16_t h, uint8_t fp, uint8_t number) {
  FidView v;
  v.finger_position = fp;
  v.view_count = 1;
  v.view_number = number;
  v.quality = static_cast<uint8_t>(40 + fp);
  v.impression_type = static_cast<uint8_t>(fp % 3);
  v.width = w;
  v.height = h;
  v.data = px.data();
  v.data_length = px.size();
  return v;
}

// The scan and image resolutions differ on purpose, 1000 and 500, so a reader that takes one for
// the other is caught. The CBEFF id is 0 for ISO because that layout has no place for it.
FidRecord Header(uint32_t format) {
  FidRecord r;
  r.format = format;
  r.cbeff_id = format == kAnsi ? 0x11223344u : 0;
  r.capture_device_id = 0x0ABC;
  r.acquisition_level = 31;
  r.scale_units = 1;
  r.scan_resolution_h = 1000;
  r.scan_resolution_v = 1000;
  r.image_resolution_h = 500;
  r.image_resolution_v = 500;
  r.bpp = 8;
  r.compression = kFidUncompressed;
  return r;
}

// Also usable for records that contradict themselves: later tests change a field of the FidRecord
// and write it through here to get a well-formed file with a false claim.
std::vector<uint8_t> Write(const FidRecord& r) {
  std::vector<uint8_t> out;
  EXPECT_EQ(WriteFid(r, &out), 0);
  return out;
}

// A record with three views of different sizes.
struct ThreeViews {
  // Declared before the record, and so built before it, because the record's views point into
  // these vectors. The sizes differ in width and height, so each view has its own length: 14 + 35,
  // 14 + 27 and 14 + 256 bytes.
  std::vector<uint8_t> px[3] = {Pattern(7, 5, 1), Pattern(3, 9, 2), Pattern(16, 16, 3)};
  FidRecord record;
  explicit ThreeViews(uint32_t format) : record(Header(format)) {
    record.views = {View(px[0], 7, 5, 1, 1), View(px[1], 3, 9, 2, 2), View(px[2], 16, 16, 7, 3)};
  }
};

// Collects the output kept by the last compression or expansion, asking for the size first and
// then for the bytes. It uses EXPECT because ASSERT cannot be used in a function that returns a
// value, so after a failure it may return an empty vector.
std::vector<uint8_t> Fetch() {
  uint32_t size = 0;
  EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), QVMX_MORE_DATA);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(qvmx_get_processed_data(out.data(), &size), 0);
  EXPECT_EQ(size, out.size());
  return out;
}

// Converts with the two-call protocol; the record or an empty vector on failure.
template <typename Fn>
std::vector<uint8_t> TwoCall(Fn call, int32_t* status = nullptr) {
  // The first call passes no buffer and must answer QVMX_MORE_DATA with the size. Any other
  // answer, even success, gives an empty vector, and its status is handed on if the caller asked
  // for it.
  uint32_t size = 0;
  int32_t st = call(nullptr, &size);
  if (st == QVMX_MORE_DATA) {
    std::vector<uint8_t> out(size);
    st = call(out.data(), &size);
    if (status) *status = st;
    if (st == 0) {
      out.resize(size);
      return out;
    }
    return {};
  }
  if (status) *status = st;
  return {};
}

// Resolution 500, finger position 3 and impression type 1 are fixed here; the template test uses
// the same values for its raw images so that both ways describe the same capture.
std::vector<uint8_t> RawRecord(uint32_t format, const std::vector<uint8_t>& px, uint32_t w, uint32_t h,
                               uint32_t compression = 0, uint32_t device = 0) {
  return TwoCall([&](uint8_t* b, uint32_t* s) {
    return qvmx_raw_convert(px.data(), static_cast<uint32_t>(px.size()), w, h, 500, 3, 1, format, compression, device,
                            b, s);
  });
}

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    qvmx_ctl_reset();
    qvmx_ctl_record(1);
    // No session left open by another test.
    qvmx_start_compression();
    qvmx_finish_compression();
  }
};

// ---------------------------------------------------------------------------------------
// Records

TEST_F(Images, RecordLayoutIsTheStandardsByteForByte) {
  const std::vector<uint8_t> px = {1, 2, 3, 4};
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    FidRecord r = Header(format);
    // All four resolutions are 500 here, which is 0x01F4 in the bytes below.
    r.scan_resolution_h = r.scan_resolution_v = 500;
    FidView v = View(px, 2, 2, 2, 1);
    v.quality = 80;
    v.impression_type = 0;
    r.views = {v};
    std::vector<uint8_t> want = {'F', 'I', 'R', 0, '0', '1', '0', 0, 0, 0, 0, 0, 0, 0};
    // The low byte of the six-byte record length: header, 14 bytes of view header and 4 pixels, so
    // 36 + 18 = 54 for ANSI and 32 + 18 = 50 for ISO.
    want[13] = format == kAnsi ? 54 : 50;
    if (format == kAnsi) want.insert(want.end(), {0x11, 0x22, 0x33, 0x44});
    // In order: device id, acquisition level 31, one view, scale units 1, the two scan and two
    // image resolutions, depth, compression and two reserved bytes.
    want.insert(want.end(), {0x0A, 0xBC, 0x00, 31, 1, 1, 0x01, 0xF4, 0x01, 0xF4, 0x01, 0xF4, 0x01, 0xF4, 8, 0, 0, 0});
    // The view's length, 18, includes its own header. Then come position, view count, view number,
    // quality, impression type, width, height and a reserved byte, and after them the pixels.
    want.insert(want.end(), {0, 0, 0, 18, 2, 1, 1, 80, 0, 0, 2, 0, 2, 0, 1, 2, 3, 4});
    EXPECT_EQ(Write(r), want);
  }
}

// The record is read in two ways, by the parser built into the test and by the library's calls,
// and both must agree with what was written.
TEST_F(Images, SeveralViewsRoundTripThroughParserAndLibraryReaders) {
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    ThreeViews t(format);
    const std::vector<uint8_t> rec = Write(t.record);

    FidRecord parsed;
    ASSERT_EQ(ParseFid(format, rec.data(), rec.size(), &parsed), 0);
    ASSERT_EQ(parsed.views.size(), 3u);

    qvmx_fid_record_params p{};
    ASSERT_EQ(qvmx_get_fid_record_params(format, rec.data(), &p), 0);
    // The field named reserved carries the record's total length.
    EXPECT_EQ(p.reserved, rec.size());
    EXPECT_EQ(p.cbeff_id, format == kAnsi ? 0x11223344u : 0u);
    EXPECT_EQ(p.capture_device_id, 0x0ABCu);
    EXPECT_EQ(p.acquisition_level, 31u);
    EXPECT_EQ(p.view_count, 3u);
    EXPECT_EQ(p.scale_units, 1u);
    EXPECT_EQ(p.scan_resolution, 1000u);
    EXPECT_EQ(p.image_resolution, 500u);
    EXPECT_EQ(p.bpp, 8u);
    EXPECT_EQ(p.compression, 0u);

    // The offset is followed by adding up the lengths the library reports. In ANSI it runs 36, 85,
    // 126 and ends at 396, the size of the record.
    uint32_t expected_offset = format == kAnsi ? 36 : 32;
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const FidView& want = t.record.views[i];
      const uint32_t off = qvmx_get_fid_view_offset(format, rec.data(), i);
      ASSERT_EQ(off, expected_offset);
      qvmx_fid_view_params v{};
      ASSERT_EQ(qvmx_get_fid_view_params(rec.data() + off, &v), 0);
      EXPECT_EQ(v.length, 14 + want.data_length);
      EXPECT_EQ(v.finger_position, want.finger_position);
      EXPECT_EQ(v.view_cnt, want.view_count);
      EXPECT_EQ(v.view_number, want.view_number);
      EXPECT_EQ(v.quality, want.quality);
      EXPECT_EQ(v.impression_type, want.impression_type);
      EXPECT_EQ(v.width, want.width);
      EXPECT_EQ(v.height, want.height);
      // The image pointer leads into the caller's own record, right after the 14-byte view header;
      // no pixels are copied, so the record must stay alive while the pointer is used.
      EXPECT_EQ(v.image, rec.data() + off + 14);
      EXPECT_EQ(0, memcmp(v.image, t.px[i].data(), t.px[i].size()));
      EXPECT_EQ(parsed.views[i].data, rec.data() + off + 14);
      EXPECT_EQ(parsed.views[i].width, want.width);
      EXPECT_EQ(parsed.views[i].finger_position, want.finger_position);
      expected_offset += v.length;
    }
    EXPECT_EQ(expected_offset, rec.size());
    // An index past the last view gives 0. That cannot be mistaken for a view, since offset 0 is
    // where the header begins.
    EXPECT_EQ(qvmx_get_fid_view_offset(format, rec.data(), 3), 0u);
  }
}

// A record without views is valid: its length is just the header, 36 or 32 bytes, and asking for
// view 0 gives the same 0 as any other missing view.
TEST_F(Images, RecordWithNoViewsReadsAsHeaderOnly) {
  for (uint32_t format : kFormats) {
    const std::vector<uint8_t> rec = Write(Header(format));
    FidRecord parsed;
    EXPECT_EQ(ParseFid(format, rec.data(), rec.size(), &parsed), 0);
    EXPECT_TRUE(parsed.views.empty());
    qvmx_fid_record_params p{};
    EXPECT_EQ(qvmx_get_fid_record_params(format, rec.data(), &p), 0);
    EXPECT_EQ(p.view_count, 0u);
    EXPECT_EQ(p.reserved, rec.size());
    EXPECT_EQ(qvmx_get_fid_view_offset(format, rec.data(), 0), 0u);
  }
}

// Other encoders spell the version " 10\0"; the layout is the same, so every reader takes it
// and finds the same header and views as in the record spelt "010\0".
TEST_F(Images, VersionWithALeadingSpaceReadsAsTheSameRecord) {
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    ThreeViews t(format);
    const std::vector<uint8_t> ours = Write(t.record);
    std::vector<uint8_t> theirs = ours;
    // Byte 4 is the first character of the version, right after the four bytes of the magic.
    theirs[4] = ' ';
    FidRecord a, b;
    ASSERT_EQ(ParseFid(format, ours.data(), ours.size(), &a), 0);
    ASSERT_EQ(ParseFid(format, theirs.data(), theirs.size(), &b), 0);
    ASSERT_EQ(b.views.size(), a.views.size());
    for (size_t i = 0; i < a.views.size(); ++i) {
      // The two records lie in different buffers, so the positions relative to each start are
      // compared instead of the pointers.
      EXPECT_EQ(b.views[i].data - theirs.data(), a.views[i].data - ours.data());
      EXPECT_EQ(b.views[i].width, a.views[i].width);
      EXPECT_EQ(b.views[i].height, a.views[i].height);
    }
    qvmx_fid_record_params pa{}, pb{};
    ASSERT_EQ(qvmx_get_fid_record_params(format, ours.data(), &pa), 0);
    ASSERT_EQ(qvmx_get_fid_record_params(format, theirs.data(), &pb), 0);
    // Compares the whole structures at once; both were set to zero before the call.
    EXPECT_EQ(0, memcmp(&pa, &pb, sizeof pa));
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(qvmx_get_fid_view_offset(format, theirs.data(), i), qvmx_get_fid_view_offset(format, ours.data(), i));
  }
}

// Offsets into the 381 record of ThreeViews (36-byte header, views of 14 + 35, 14 + 27,
// 14 + 256 bytes).
constexpr size_t kCount = 22, kScale = 23, kDepth = 32, kView0 = 36, kView1 = 36 + 49, kView2 = 36 + 49 + 41;

// Writes the lowest bytes of v at position at, most significant first. SetBE(r, 8, 20, 6) writes
// 0, 0, 0, 0, 0, 20 into the record length. The vector is not enlarged, so the range must already
// exist.
void SetBE(std::vector<uint8_t>* r, size_t at, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) (*r)[at + bytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(Images, ParserRefusesTruncatedAndMalformedRecords) {
  struct Case {
    const char* name;
    // The length is passed apart from the bytes, so a case can shorten what the parser is told
    // without changing the record. Lambdas without captures convert to this plain function
    // pointer.
    void (*mutate)(std::vector<uint8_t>* r, size_t* length);
  };
  // Many cases miss by one. View 2 has 14 + 256 bytes, so a length of 14 + 257 ends one byte past
  // the record. Its width of 17 by 16 rows would need 272 pixels where 256 are stored. With a
  // count of 2 the third view's 270 bytes are left over, which is refused too.
  const Case cases[] = {
      {"one byte short", [](std::vector<uint8_t>*, size_t* n) { --*n; }},
      {"shorter than the header", [](std::vector<uint8_t>*, size_t* n) { *n = 20; }},
      {"magic", [](std::vector<uint8_t>* r, size_t*) { (*r)[0] = 'X'; }},
      {"version 020 of another layout", [](std::vector<uint8_t>* r, size_t*) { (*r)[5] = '2'; }},
      {"version lead neither zero nor space", [](std::vector<uint8_t>* r, size_t*) { (*r)[4] = '1'; }},
      {"declared length below the header", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, 8, 20, 6); }},
      {"declared length beyond the bytes",
       [](std::vector<uint8_t>* r, size_t*) { SetBE(r, 8, r->size() + 1, 6); }},
      {"one view more than present", [](std::vector<uint8_t>* r, size_t*) { (*r)[kCount] = 4; }},
      {"one view fewer than present", [](std::vector<uint8_t>* r, size_t*) { (*r)[kCount] = 2; }},
      {"view length below its header", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, kView1, 13, 4); }},
      {"view length past the record", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, kView2, 14 + 257, 4); }},
      {"view length over 4 GB", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, kView0, 0xFFFFFFFFu, 4); }},
      {"zero width", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, kView0 + 9, 0, 2); }},
      {"pixels fewer than width x height", [](std::vector<uint8_t>* r, size_t*) { SetBE(r, kView2 + 9, 17, 2); }},
      {"scale units 3", [](std::vector<uint8_t>* r, size_t*) { (*r)[kScale] = 3; }},
      {"pixel depth 0", [](std::vector<uint8_t>* r, size_t*) { (*r)[kDepth] = 0; }},
      {"pixel depth 16 with one byte a pixel", [](std::vector<uint8_t>* r, size_t*) { (*r)[kDepth] = 16; }},
  };
  ThreeViews t(kAnsi);
  const std::vector<uint8_t> good = Write(t.record);
  FidRecord out;
  // The unchanged record must parse first; otherwise the refusals below would say nothing about
  // the changes.
  ASSERT_EQ(ParseFid(kAnsi, good.data(), good.size(), &out), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy, so the changes do not add up.
    std::vector<uint8_t> r = good;
    size_t n = r.size();
    c.mutate(&r, &n);
    EXPECT_EQ(ParseFid(kAnsi, r.data(), n, &out), QVMX_E_BAD_RECORD);
  }
  // Bytes after the declared length are not part of the record.
  std::vector<uint8_t> longer = good;
  // The buffer may be larger than the record. The opposite, a declared length beyond the buffer,
  // is one of the refused cases above.
  longer.push_back(0xEE);
  EXPECT_EQ(ParseFid(kAnsi, longer.data(), longer.size(), &out), 0);
  EXPECT_EQ(ParseFid(0x12345678u, good.data(), good.size(), &out), QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(ParseFid(kAnsi, nullptr, 100, &out), QVMX_E_INVALID_PARAMETER);
  // A 381 record is not a 19794-4 record: the ISO reading finds no consistent views.
  EXPECT_EQ(ParseFid(kIso, good.data(), good.size(), &out), QVMX_E_BAD_RECORD);
}

TEST_F(Images, LibraryReadersStayWithinTheDeclaredRecord) {
  ThreeViews t(kAnsi);
  const std::vector<uint8_t> good = Write(t.record);
  struct Case {
    const char* name;
    size_t at;
    uint64_t value;
    int bytes;
    uint32_t offsets[3];  // of views 0, 1, 2 afterwards
  };
  const Case cases[] = {
      {"view 1 length zero", kView1, 0, 4, {kView0, 0, 0}},
      // A view is located once its header lies inside the declared length and the views
      // before it lie wholly inside; its own extent is for the caller to check against the
      // bytes it holds (a length field may count short of the last view).
      {"view 0 length past the record", kView0, 100000, 4, {kView0, 0, 0}},
      {"declared length ends inside view 2", 8, kView2 + 20, 6, {kView0, kView1, kView2}},
      {"declared length ends inside view 2's header", 8, kView2 + 5, 6, {kView0, kView1, 0}},
      {"view count 2", kCount, 2, 1, {kView0, kView1, 0}},
      {"bad magic", 1, 'X', 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> r = good;
    SetBE(&r, c.at, c.value, c.bytes);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(qvmx_get_fid_view_offset(kAnsi, r.data(), i), c.offsets[i]) << i;
  }

  qvmx_fid_record_params p;
  memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(qvmx_get_fid_record_params(QVMX_FMD_ANSI_378, good.data(), &p), QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(p.reserved | p.cbeff_id | p.view_count | p.compression, 0u);
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  EXPECT_EQ(qvmx_get_fid_record_params(kAnsi, bad.data(), &p), QVMX_E_BAD_RECORD);
  EXPECT_EQ(qvmx_get_fid_record_params(kAnsi, nullptr, &p), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_get_fid_view_offset(QVMX_FMD_ANSI_378, good.data(), 0), 0u);
  EXPECT_EQ(qvmx_get_fid_view_offset(kAnsi, nullptr, 0), 0u);

  qvmx_fid_view_params v;
  memset(&v, 0x5A, sizeof v);
  std::vector<uint8_t> short_view = good;
  SetBE(&short_view, kView0, 13, 4);
  EXPECT_EQ(qvmx_get_fid_view_params(short_view.data() + kView0, &v), QVMX_E_BAD_RECORD);
  EXPECT_EQ(v.length | v.width | v.height, 0u);
  EXPECT_EQ(v.image, nullptr);
  EXPECT_EQ(qvmx_get_fid_view_params(nullptr, &v), QVMX_E_INVALID_PARAMETER);
}

// A view whose uncompressed pixels (width x height as declared) do not fit in it is not
// located: its pixels lie outside the record. The middle view of three claims a few more
// rows than it holds, or 65535 x 65535; the views around it are still located.
TEST_F(Images, ViewsDeclaringMorePixelsThanTheyHoldAreNotLocated) {
  for (uint32_t format : kFormats) {
    for (uint32_t height : {10u, 65535u}) {
      SCOPED_TRACE(std::to_string(format) + ", height " + std::to_string(height));
      ThreeViews t(format);
      std::vector<uint8_t> rec = Write(t.record);
      const uint32_t second = qvmx_get_fid_view_offset(format, rec.data(), 1);
      ASSERT_NE(second, 0u);
      SetBE(&rec, second + 11, height, 2);  // 3 x 9 pixels held
      if (height == 65535) SetBE(&rec, second + 9, 65535, 2);
      EXPECT_EQ(qvmx_get_fid_view_offset(format, rec.data(), 1), 0u);
      EXPECT_NE(qvmx_get_fid_view_offset(format, rec.data(), 0), 0u);
      EXPECT_NE(qvmx_get_fid_view_offset(format, rec.data(), 2), 0u);
      FidRecord parsed;
      EXPECT_EQ(ParseFid(format, rec.data(), rec.size(), &parsed), QVMX_E_BAD_RECORD);
    }
  }
}

// An image record is read by its views' own lengths within the bytes given: a length field
// that counts short of the last view (by the 4 bytes 19794-4's header is shorter than 381's,
// say) reads as the record its views make; one that ends before a view's header, or views
// that run past the bytes given, are refused.
TEST_F(Images, RecordsAreReadByTheirViewsLengths) {
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    ThreeViews t(format);
    const std::vector<uint8_t> good = Write(t.record);
    std::vector<uint8_t> short_length = good;
    SetBE(&short_length, 8, good.size() - 4, 6);
    FidRecord r;
    ASSERT_EQ(ParseFid(format, short_length.data(), short_length.size(), &r), 0);
    ASSERT_EQ(r.views.size(), 3u);
    EXPECT_EQ(r.views[2].width, t.record.views[2].width);
    ASSERT_EQ(qvmx_expand_fid(format, short_length.data(), static_cast<uint32_t>(short_length.size()), 0), 0);
    EXPECT_EQ(Fetch(), good);  // written back with the length its views make
    EXPECT_EQ(ParseFid(format, short_length.data(), short_length.size() - 1, &r), QVMX_E_BAD_RECORD);
    std::vector<uint8_t> before_view = good;
    const size_t view2 = qvmx_get_fid_view_offset(format, good.data(), 2);
    ASSERT_NE(view2, 0u);
    SetBE(&before_view, 8, view2 + 13, 6);  // view 2's header not whole inside
    EXPECT_EQ(ParseFid(format, before_view.data(), before_view.size(), &r), QVMX_E_BAD_RECORD);
  }
}

TEST_F(Images, ReadersAnswerScriptsAndRecordTheirCalls) {
  ThreeViews t(kIso);
  const std::vector<uint8_t> rec = Write(t.record);
  // The offset reader answers its scripted status as the offset.
  qvmx_ctl_script("qvmx_get_fid_view_offset", 77, -1, 0, 1);
  EXPECT_EQ(qvmx_get_fid_view_offset(kIso, rec.data(), 0), 77u);
  // The script was good for one call, so this one gives the real offset, the end of the ISO
  // header.
  EXPECT_EQ(qvmx_get_fid_view_offset(kIso, rec.data(), 0), 32u);
  qvmx_ctl_script("qvmx_get_fid_record_params", 0x05BA0101, -1, 1, 1);
  qvmx_fid_record_params p{};
  EXPECT_EQ(qvmx_get_fid_record_params(kIso, rec.data(), &p), 0x05BA0101);
  // The script before this call was set to step in after the work, so the structure is filled
  // although the status reports a failure.
  EXPECT_EQ(p.view_count, 3u);  // the work was done, only the result overridden
  uint64_t arg = 0;
  // Both calls are counted, the one answered by the script and the one that did the work.
  ASSERT_EQ(qvmx_ctl_call_count("qvmx_get_fid_view_offset"), 2);
  ASSERT_TRUE(qvmx_ctl_call_arg("qvmx_get_fid_view_offset", -1, 0, &arg));
  EXPECT_EQ(arg, kIso);
  ASSERT_TRUE(qvmx_ctl_call_arg("qvmx_get_fid_view_offset", -1, 1, &arg));
  // Argument 1 is the record's address, which shows that the caller's own buffer was passed on and
  // not a copy.
  EXPECT_EQ(arg, reinterpret_cast<uintptr_t>(rec.data()));
}

// ---------------------------------------------------------------------------------------
// Conversions

TEST_F(Images, RawConvertsIntoBothFormatsWithTheTwoCallProtocol) {
  const uint32_t w = 160, h = 200;
  // A finger image is used instead of a pattern because the quality written into the view is
  // checked below.
  const std::vector<uint8_t> px = Finger(5, w, h);
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    uint32_t size = 0;
    ASSERT_EQ(qvmx_raw_convert(px.data(), w * h, w, h, 500, 3, 1, format, 0, 0x0123, nullptr, &size), QVMX_MORE_DATA);
    // 50 bytes of headers for ANSI and 46 for ISO on top of 160 * 200 = 32000 pixels, so 32050 and
    // 32046.
    const uint32_t need = (format == kAnsi ? 36 : 32) + 14 + w * h;
    ASSERT_EQ(size, need);
    // Ten bytes more than needed, filled with 0xCC, show both a write into a buffer that was too
    // short and a write past the end of the record.
    std::vector<uint8_t> rec(need + 10, 0xCC);
    // One byte short is the closest case to success; it has to report the full size again and
    // leave the buffer alone.
    size = need - 1;
    EXPECT_EQ(qvmx_raw_convert(px.data(), w * h, w, h, 500, 3, 1, format, 0, 0x0123, rec.data(), &size),
              QVMX_MORE_DATA);
    EXPECT_EQ(size, need);
    EXPECT_EQ(rec[0], 0xCC);  // nothing written into a short buffer
    size = need + 10;
    ASSERT_EQ(qvmx_raw_convert(px.data(), w * h, w, h, 500, 3, 1, format, 0, 0x0123, rec.data(), &size), 0);
    // The size comes back as the bytes written, not as the larger capacity passed in.
    ASSERT_EQ(size, need);
    EXPECT_EQ(rec[need], 0xCC);

    FidRecord r;
    ASSERT_EQ(ParseFid(format, rec.data(), size, &r), 0);
    EXPECT_EQ(r.cbeff_id, format == kAnsi ? 0x51560001u : 0u);
    EXPECT_EQ(r.capture_device_id, 0x0123);
    // The level goes with the resolution: 31 here at 500, while the QvFid test below expects 41 at
    // 1000.
    EXPECT_EQ(r.acquisition_level, 31);
    EXPECT_EQ(r.image_resolution_h, 500);
    EXPECT_EQ(r.scan_resolution_v, 500);
    EXPECT_EQ(r.bpp, 8);
    EXPECT_EQ(r.compression, 0);
    ASSERT_EQ(r.views.size(), 1u);
    EXPECT_EQ(r.views[0].finger_position, 3);
    EXPECT_EQ(r.views[0].impression_type, 1);
    EXPECT_EQ(r.views[0].width, w);
    EXPECT_EQ(r.views[0].height, h);
    EXPECT_GE(r.views[0].quality, 50);  // a clean finger
    EXPECT_LE(r.views[0].quality, 100);
    // Without compression the pixels are stored exactly as they were given.
    EXPECT_EQ(0, memcmp(r.views[0].data, px.data(), px.size()));
  }
}

TEST_F(Images, QvFidLayoutIsTheDocumentedOne) {
  // The 14 bytes before the pixels are the magic QVF1, width 2, height 2, resolution 500, position
  // 2, impression type 0, flags 3 and a reserved 0. All numbers are big-endian.
  const std::vector<uint8_t> file = {0x51, 0x56, 0x46, 0x31, 0x00, 0x02, 0x00, 0x02, 0x01,
                                     0xF4, 0x02, 0x00, 0x03, 0x00, 10, 20, 30, 40};
  QvFid q;
  ASSERT_EQ(ParseQvFid(file.data(), file.size(), &q), 0);
  EXPECT_EQ(q.width, 2u);
  EXPECT_EQ(q.height, 2u);
  EXPECT_EQ(q.resolution, 500u);
  EXPECT_EQ(q.finger_position, 2u);
  EXPECT_EQ(q.impression_type, 0u);
  EXPECT_EQ(q.flags, kQvFidBottomUp | kQvFidRidgesLight);
  // Flag value 3 asks for both corrections. The stored rows 10 20 and 30 40 are swapped to 30 40,
  // 10 20, and each value is then taken from 255, giving 225 215, 245 235.
  EXPECT_EQ(QvFidUprightPixels(q), (std::vector<uint8_t>{225, 215, 245, 235}));
  std::vector<uint8_t> again;
  // Parsing leaves the pixels in their stored order, so writing the same structure gives the file
  // back; only QvFidUprightPixels turns them.
  ASSERT_EQ(WriteQvFid(q, &again), 0);
  EXPECT_EQ(again, file);
}

TEST_F(Images, QvFidConvertsUprightWithDarkRidges) {
  const uint32_t w = 96, h = 120;
  const std::vector<uint8_t> upright = Finger(9, w, h);
  struct Case {
    uint8_t flags;
  };
  // All four combinations of the two flags, since the row order and the light or dark ridges are
  // independent of each other.
  for (uint8_t flags : {uint8_t{0}, kQvFidBottomUp, kQvFidRidgesLight, uint8_t(kQvFidBottomUp | kQvFidRidgesLight)}) {
    SCOPED_TRACE(static_cast<int>(flags));
    // Store the image the way the flags say.
    std::vector<uint8_t> stored(upright.size());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Row 0 of the upright image is stored as row h - 1 when the file is bottom-up; the
        // conversion has to undo exactly this.
        const uint32_t sy = (flags & kQvFidBottomUp) ? h - 1 - y : y;
        uint8_t v = upright[static_cast<size_t>(y) * w + x];
        if (flags & kQvFidRidgesLight) v = static_cast<uint8_t>(255 - v);
        stored[static_cast<size_t>(sy) * w + x] = v;
      }
    QvFid q;
    q.width = w;
    q.height = h;
    q.resolution = 1000;
    q.finger_position = 6;
    q.impression_type = 2;
    q.flags = flags;
    // The structure points at stored, which lives until the end of this pass of the loop, so the
    // file must be written before then.
    q.pixels = stored.data();
    std::vector<uint8_t> file;
    ASSERT_EQ(WriteQvFid(q, &file), 0);
    ASSERT_EQ(file.size(), kQvFidHeaderBytes + w * h);
    EXPECT_EQ(0, memcmp(file.data(), "QVF1", 4));
    for (uint32_t format : kFormats) {
      const std::vector<uint8_t> rec = TwoCall([&](uint8_t* b, uint32_t* s) {
        return qvmx_qv_fid_convert(file.data(), static_cast<uint32_t>(file.size()), format, 0, 7, b, s);
      });
      FidRecord r;
      ASSERT_EQ(ParseFid(format, rec.data(), rec.size(), &r), 0);
      EXPECT_EQ(r.image_resolution_h, 1000);
      EXPECT_EQ(r.acquisition_level, 41);
      EXPECT_EQ(r.capture_device_id, 7);
      ASSERT_EQ(r.views.size(), 1u);
      EXPECT_EQ(r.views[0].finger_position, 6);
      EXPECT_EQ(r.views[0].impression_type, 2);
      // Whatever the flags were, the record holds the same upright image, so its reader does not
      // need to know how the file was stored.
      EXPECT_EQ(0, memcmp(r.views[0].data, upright.data(), upright.size()));
    }
  }
}

TEST_F(Images, ConversionsRefuseBadInput) {
  const uint32_t w = 40, h = 30;
  const std::vector<uint8_t> px = Pattern(w, h, 9);
  struct Case {
    const char* name;
    const uint8_t* image;
    // The fields up to conv2 stand in the order of the call's own parameters, with conv1 as the
    // compression and conv2 as the device id.
    uint32_t length, width, height, resolution, position, impression, format, conv1, conv2;
    int32_t status;
  };
  const uint8_t* p = px.data();
  // Most rows change one argument of a valid call. The limits are tried just past their edge: a
  // side of 4097, a resolution of 4001, position and impression type 16, and a device id of
  // 0x10000, which does not fit the record's 16-bit field.
  const Case cases[] = {
      {"length not width x height", p, w * h - 1, w, h, 500, 0, 0, kAnsi, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"zero width", p, 0, 0, h, 500, 0, 0, kAnsi, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"side above 4096", p, w * h, 4097, h, 500, 0, 0, kAnsi, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"resolution 0", p, w * h, w, h, 0, 0, 0, kIso, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"resolution above 4000", p, w * h, w, h, 4001, 0, 0, kIso, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"finger position 16", p, w * h, w, h, 500, 16, 0, kIso, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"impression type 16", p, w * h, w, h, 500, 0, 16, kIso, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"no image", nullptr, w * h, w, h, 500, 0, 0, kAnsi, 0, 0, QVMX_E_INVALID_PARAMETER},
      {"template format", p, w * h, w, h, 500, 0, 0, QVMX_FMD_ANSI_378, 0, 0, QVMX_E_NOT_SUPPORTED},
      {"unknown compression", p, w * h, w, h, 500, 0, 0, kAnsi, 3, 0, QVMX_E_NOT_SUPPORTED},
      {"device id above 16 bits", p, w * h, w, h, 500, 0, 0, kAnsi, 0, 0x10000, QVMX_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t size = 0;
    // With no buffer and a size of 0, a valid input would answer QVMX_MORE_DATA. Getting the error
    // instead shows that the input is checked before any size is worked out, and the size stays 0.
    EXPECT_EQ(qvmx_raw_convert(c.image, c.length, c.width, c.height, c.resolution, c.position, c.impression, c.format,
                               c.conv1, c.conv2, nullptr, &size),
              c.status);
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(qvmx_raw_convert(p, w * h, w, h, 500, 0, 0, kAnsi, 0, 0, nullptr, nullptr), QVMX_E_INVALID_PARAMETER);

  QvFid q;
  q.width = w;
  q.height = h;
  q.pixels = p;
  std::vector<uint8_t> good;
  ASSERT_EQ(WriteQvFid(q, &good), 0);
  struct QvCase {
    const char* name;
    size_t at;  // byte to change, or SIZE_MAX to drop the last byte
    uint8_t value;
    int32_t status;
  };
  // Byte 3 ends the magic, byte 7 is the low byte of the height, 8 and 9 are the resolution, 12
  // the flags and 13 the reserved byte. The two known flags are 1 and 2, so 4 is the first unknown
  // one.
  const QvCase qv_cases[] = {
      {"magic", 3, '2', QVMX_E_BAD_RECORD},
      {"one pixel missing", SIZE_MAX, 0, QVMX_E_BAD_RECORD},
      {"unknown flag", 12, 0x04, QVMX_E_BAD_RECORD},
      {"reserved byte set", 13, 1, QVMX_E_BAD_RECORD},
      {"zero height", 7, 0, QVMX_E_BAD_RECORD},
      {"resolution below 100 ppi", 8, 0, QVMX_E_INVALID_PARAMETER},  // low byte kept: 0x00F4 = 244 ppi
  };
  for (const QvCase& c : qv_cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    if (c.at == SIZE_MAX) f.pop_back();
    else f[c.at] = c.value;
    // Clearing the high byte alone would leave 244, which is in range. The low byte is set as well
    // so that the resolution really falls below 100.
    if (c.status == QVMX_E_INVALID_PARAMETER) f[9] = 50;  // 50 ppi
    uint32_t size = 0;
    EXPECT_EQ(qvmx_qv_fid_convert(f.data(), static_cast<uint32_t>(f.size()), kIso, 0, 0, nullptr, &size), c.status);
  }
  uint32_t size = 0;
  EXPECT_EQ(qvmx_qv_fid_convert(good.data(), static_cast<uint32_t>(good.size()), 0x99u, 0, 0, nullptr, &size),
            QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_qv_fid_convert(nullptr, 0, kIso, 0, 0, nullptr, &size), QVMX_E_INVALID_PARAMETER);
  // The good file itself converts.
  EXPECT_EQ(qvmx_qv_fid_convert(good.data(), static_cast<uint32_t>(good.size()), kIso, 0, 0, nullptr, &size),
            QVMX_MORE_DATA);
}

// The control answers scripts and counts calls whether or not it records; it records
// nothing while recording is off (the library as shipped), and once on, an input image only
// by its size and checksum, never its pixels: a long run keeps no copies.
TEST_F(Images, ConversionAnswersScriptsAndRecordsItsInputByChecksumOnlyWhenAsked) {
  const std::vector<uint8_t> px = Pattern(8, 8, 4);
  uint64_t arg = 0, checksum = 0;
  std::vector<uint8_t> blob(64);
  EXPECT_EQ(qvmx_ctl_record(0), 1) << "the fixture switched it on";
  for (int i = 0; i < 300; ++i) {
    qvmx_ctl_script("qvmx_raw_convert", QVMX_MORE_DATA, 1234, 0, 1);
    uint32_t size = 10;
    EXPECT_EQ(qvmx_raw_convert(px.data(), 64, 8, 8, 500, 0, 0, kAnsi, 0, 0, nullptr, &size), QVMX_MORE_DATA);
    EXPECT_EQ(size, 1234u);
  }
  EXPECT_EQ(qvmx_ctl_call_count("qvmx_raw_convert"), 300);
  EXPECT_FALSE(qvmx_ctl_call_arg("qvmx_raw_convert", -1, 7, &arg)) << "recording off: no record";
  EXPECT_EQ(qvmx_ctl_call_digest("qvmx_raw_convert", -1, 0, &checksum), -1);

  EXPECT_EQ(qvmx_ctl_record(1), 0);
  qvmx_ctl_reset();
  qvmx_ctl_script("qvmx_raw_convert", QVMX_MORE_DATA, 1234, 0, 1);
  uint32_t size = 10;
  EXPECT_EQ(qvmx_raw_convert(px.data(), 64, 8, 8, 500, 0, 0, kAnsi, 0, 0, nullptr, &size), QVMX_MORE_DATA);
  ASSERT_TRUE(qvmx_ctl_call_arg("qvmx_raw_convert", 0, 7, &arg));
  EXPECT_EQ(arg, kAnsi);
  ASSERT_TRUE(qvmx_ctl_call_arg("qvmx_raw_convert", 0, 12, &arg));
  EXPECT_EQ(arg, 10u);  // the capacity passed in
  EXPECT_EQ(qvmx_ctl_call_digest("qvmx_raw_convert", 0, 0, &checksum), 64);
  EXPECT_EQ(checksum, qvmx_ctl_checksum(px.data(), px.size()));
  std::vector<uint8_t> other = px;
  other[63] ^= 1;
  EXPECT_NE(checksum, qvmx_ctl_checksum(other.data(), other.size()));
  EXPECT_EQ(qvmx_ctl_call_blob("qvmx_raw_convert", 0, 0, blob.data(), blob.size()), -1) << "no copy of the pixels";
}

// ---------------------------------------------------------------------------------------
// The QVZ coder

TEST_F(Images, CoderIsLosslessOnEdgeCaseImages) {
  struct Case {
    const char* name;
    uint32_t w, h;
    std::vector<uint8_t> px;
  };
  std::vector<uint8_t> checker(64 * 64), noise(50 * 70);
  // Neighbouring pixels jump the full range from 0 to 255 in both directions, the worst case for a
  // coder that expects neighbours to be alike.
  for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i % 64) + (i / 64)) % 2 ? 255 : 0;
  uint64_t s = 88172645463325252ull;
  for (uint8_t& v : noise) {
    // A xorshift generator with a fixed start, so every run has the same noise. The start must not
    // be 0, since the generator would then give only zeros.
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<uint8_t>(s);
  }
  // The first rows have no left neighbour, no upper neighbour or neither, so the coder has to
  // manage at the edges. The flat, checkerboard and noise images try its predictions at their best
  // and worst.
  const Case cases[] = {
      {"one pixel", 1, 1, {200}},
      {"one row", 9, 1, {0, 255, 0, 255, 128, 127, 1, 254, 3}},
      {"one column", 1, 6, {10, 250, 10, 250, 0, 255}},
      {"all black", 33, 17, std::vector<uint8_t>(33 * 17, 0)},
      {"all white", 17, 33, std::vector<uint8_t>(17 * 33, 255)},
      {"checkerboard 0/255", 64, 64, checker},
      {"noise", 50, 70, noise},
      {"finger", 200, 250, Finger(3, 200, 250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvzInfo info;
    info.width = c.w;
    info.height = c.h;
    // Resolution, position and impression type have no effect on the pixels, so they are checked
    // apart from them: the container must carry them through unchanged.
    info.resolution = 1000;
    info.finger_position = 4;
    info.impression_type = 8;
    std::vector<uint8_t> coded, decoded;
    ASSERT_EQ(QvzEncode(info, c.px.data(), &coded), 0);
    QvzInfo back;
    ASSERT_EQ(QvzDecode(coded.data(), coded.size(), &back, &decoded), 0);
    // Exact equality, with no tolerance: this coder is lossless.
    EXPECT_EQ(decoded, c.px);
    EXPECT_EQ(back.width, c.w);
    EXPECT_EQ(back.height, c.h);
    EXPECT_EQ(back.resolution, 1000u);
    EXPECT_EQ(back.bpp, 8u);
    EXPECT_EQ(back.finger_position, 4u);
    EXPECT_EQ(back.impression_type, 8u);
  }
}

// Worked by hand from the documented format, so stored files stay readable: a 2x2 image
// (100 104 / 98 101) gives codes 13 ones 0 11 (k 2), 0 01000 (k 5), 0 00011 (k 5), 0 01
// (k 2, context 2), and a lone pixel of 200 escapes (23 ones, then 144).
TEST_F(Images, CoderWritesTheDocumentedBits) {
  struct Case {
    uint32_t w, h;
    std::vector<uint8_t> px, payload;
  };
  // Joined up, the first image's codes are 16 bits, 0xFF 0xFB, then 15 bits and one zero of
  // padding, 0x20 0x32. The lone 200 is 23 ones and 10010000, padded to 0xFF 0xFF 0xFF 0x20. A
  // pixel of 128 takes three zero bits and five of padding.
  const Case cases[] = {
      {2, 2, {100, 104, 98, 101}, {0xFF, 0xFB, 0x20, 0x32}},
      {1, 1, {200}, {0xFF, 0xFF, 0xFF, 0x20}},
      {1, 1, {128}, {0x00}},
  };
  for (const Case& c : cases) {
    QvzInfo info;
    info.width = c.w;
    info.height = c.h;
    info.resolution = 500;
    info.finger_position = 2;
    info.impression_type = 1;
    // The 18 header bytes are the magic, width, height, resolution, depth 8, position, impression
    // type, method 1 and the payload length in four bytes.
    std::vector<uint8_t> want = {'Q', 'V', 'Z', '1', 0, static_cast<uint8_t>(c.w), 0, static_cast<uint8_t>(c.h),
                                 0x01, 0xF4, 8, 2, 1, 1, 0, 0, 0, static_cast<uint8_t>(c.payload.size())};
    want.insert(want.end(), c.payload.begin(), c.payload.end());
    std::vector<uint8_t> coded;
    ASSERT_EQ(QvzEncode(info, c.px.data(), &coded), 0);
    EXPECT_EQ(coded, want);
  }
}

TEST_F(Images, CoderCompressesFingersAndFlatAreas) {
  QvzInfo info;
  info.width = 256;
  info.height = 320;
  struct Case {
    const char* name;
    std::vector<uint8_t> px;
    double most;  // coded size / raw size at most
  };
  // A perfectly flat image needs about 81920 / 8 = 10240 bytes at one bit a pixel. The limit of
  // 1/7, about 11702, leaves room for the header and for the first pixels, before the coder has
  // adapted.
  const Case cases[] = {
      {"noise-free finger", fingersynth::Generate(4, 1, 256, 320, fingersynth::Options::Reference()), 0.75},
      {"finger with sensor noise", Finger(4, 256, 320), 0.95},
      {"flat", std::vector<uint8_t>(256 * 320, 230), 1.0 / 7},  // about one bit a pixel
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> coded;
    ASSERT_EQ(QvzEncode(info, c.px.data(), &coded), 0);
    EXPECT_LT(coded.size(), c.most * c.px.size()) << c.name;
  }
}

TEST_F(Images, DecoderRefusesDamagedContainers) {
  QvzInfo info;
  info.width = 1;
  info.height = 1;
  // The smallest container there is. Its known padding bits make it the one to use for the padding
  // case.
  const uint8_t pixel = 128;  // one code of three bits, five padding bits
  std::vector<uint8_t> good;
  ASSERT_EQ(QvzEncode(info, &pixel, &good), 0);
  ASSERT_EQ(good.size(), kQvzHeaderBytes + 1);

  // A second, larger image is needed for the cases that cut or extend the payload, which a single
  // byte leaves no room for.
  const std::vector<uint8_t> finger = Finger(6, 64, 64);
  info.width = info.height = 64;
  std::vector<uint8_t> big;
  ASSERT_EQ(QvzEncode(info, finger.data(), &big), 0);

  // Corrects the declared payload length after the bytes were changed. Otherwise the length check
  // would refuse the container first and the bit decoder would not see the damage.
  auto with_payload_length = [](std::vector<uint8_t> c) {
    SetBE(&c, 14, c.size() - kQvzHeaderBytes, 4);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> padding = good, magic = good, method = good, depth = good, wide = good, zero = good;
  // Each copy gets one change. The last byte of the small container ends in padding, bytes 13 and
  // 10 are the method and the depth, and width and height start at 4 and 6.
  padding.back() |= 1;
  magic[3] = '2';
  method[13] = 2;
  depth[10] = 16;
  SetBE(&wide, 4, 4097, 2);
  SetBE(&zero, 6, 0, 2);
  std::vector<uint8_t> cut = big, longer = big, header_only(big.begin(), big.begin() + kQvzHeaderBytes);
  cut.resize(cut.size() - 3);
  longer.push_back(0);
  const Case cases[] = {
      {"padding bits set", padding},
      {"magic", magic},
      {"method", method},
      {"depth 16", depth},
      {"width above 4096", wide},
      {"height 0", zero},
      {"payload length one more than present", std::vector<uint8_t>(big.begin(), big.end() - 1)},
      {"payload cut short", with_payload_length(cut)},
      {"a byte after the codes", with_payload_length(longer)},
      {"no payload", with_payload_length(header_only)},
      {"shorter than the header", std::vector<uint8_t>(big.begin(), big.begin() + 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px;
    // The info pointer is null here, which the decoder allows for callers that want only the
    // pixels.
    EXPECT_EQ(QvzDecode(c.bytes.data(), c.bytes.size(), nullptr, &px), QVMX_E_BAD_RECORD);
  }
  std::vector<uint8_t> px;
  // The undamaged container still decodes to its image, so the refusals come from the changes and
  // not from the container.
  EXPECT_EQ(QvzDecode(big.data(), big.size(), nullptr, &px), 0);
  EXPECT_EQ(px, finger);
}

// ---------------------------------------------------------------------------------------
// Compression and expansion through the library

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // A difference in size is reported as a failure, and the loop then stops at the shorter image
  // instead of reading past it.
  EXPECT_EQ(a.size(), b.size());
  double squares = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
  // The signal-to-noise ratio in decibels for a peak of 255. Equal images would divide by zero, so
  // they get 99. The limit of 25 used below allows a mean squared error of about 205, which is
  // some 14 grey levels.
  return squares ? 10 * log10(255.0 * 255.0 * a.size() / squares) : 99;
}

TEST_F(Images, RawCompressGivesAWsqFileThatExpandsWithItsFourInts) {
  const uint32_t w = 180, h = 220;
  const std::vector<uint8_t> px = Finger(11, w, h);
  ASSERT_EQ(qvmx_compress_raw(px.data(), w * h, w, h, 1000, 2, 1), 0);
  const std::vector<uint8_t> coded = Fetch();
  ASSERT_GE(coded.size(), 2u);
  EXPECT_TRUE(IsWsq(coded.data(), coded.size()));
  // The default rate of 0.75 bits per pixel gives about 39600 * 0.75 / 8 = 3712 bytes, well below
  // a quarter of the pixels, 9900.
  EXPECT_LT(coded.size(), px.size() / 4);

  // Four different wrong values, so an output that is not written or lands in another one's place
  // is noticed.
  uint32_t ow = 1, oh = 2, ores = 3, obpp = 4;
  ASSERT_EQ(qvmx_expand_raw(coded.data(), static_cast<uint32_t>(coded.size()), 0, &ow, &oh, &ores, &obpp), 0);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  EXPECT_EQ(ores, 1000u);  // from the NISTCOM comment
  EXPECT_EQ(obpp, 8u);
  EXPECT_GT(Psnr(Fetch(), px), 25.0);  // a noisy synthetic finger at 0.75 bits per pixel

  // A QVZ container still expands, to its exact pixels.
  QvzInfo info;
  info.width = w;
  info.height = h;
  info.resolution = 500;
  std::vector<uint8_t> qvz;
  ASSERT_EQ(QvzEncode(info, px.data(), &qvz), 0);
  // The same call takes both kinds of file and tells them apart by their first bytes; nothing in
  // the arguments says which it is.
  ASSERT_EQ(qvmx_expand_raw(qvz.data(), static_cast<uint32_t>(qvz.size()), 0, &ow, &oh, &ores, &obpp), 0);
  EXPECT_EQ(ores, 500u);
  EXPECT_EQ(Fetch(), px);

  // A failing expansion writes none of the four ints.
  for (size_t at : {size_t{0}, size_t{1}}) {
    // Damaging either of the first two bytes leaves neither a WSQ start marker nor the QVZ magic,
    // so the file is not recognised at all.
    std::vector<uint8_t> damaged = coded;
    damaged[at] = 'X';
    ow = oh = ores = obpp = 99;
    EXPECT_EQ(qvmx_expand_raw(damaged.data(), static_cast<uint32_t>(damaged.size()), 0, &ow, &oh, &ores, &obpp),
              QVMX_E_BAD_RECORD);
    // The four values are checked through their sum, which stays 396 if none of them was written.
    EXPECT_EQ(ow + oh + ores + obpp, 4u * 99);
  }
  // Each of the four output pointers is required; here the one for the height is missing.
  EXPECT_EQ(qvmx_expand_raw(coded.data(), static_cast<uint32_t>(coded.size()), 0, &ow, nullptr, &ores, &obpp),
            QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_expand_raw(coded.data(), static_cast<uint32_t>(coded.size()), 1, &ow, &oh, &ores, &obpp),
            QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_compress_raw(px.data(), w * h - 1, w, h, 500, 0, 0), QVMX_E_INVALID_PARAMETER);
}

TEST_F(Images, RecordCompressExpandRoundTripsEveryView) {
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    ThreeViews t(format);
    const std::vector<uint8_t> plain = Write(t.record);
    // Option 0 chooses the lossless coder, which is why the expansion below can be compared byte
    // for byte.
    ASSERT_EQ(qvmx_compress_fid(format, plain.data(), static_cast<uint32_t>(plain.size()), 0), 0);
    const std::vector<uint8_t> packed = Fetch();

    qvmx_fid_record_params p{};
    ASSERT_EQ(qvmx_get_fid_record_params(format, packed.data(), &p), 0);
    EXPECT_EQ(p.compression, QVMX_FID_COMPRESSION_QVZ);
    // The views change their lengths when they are coded, so the record length has to be worked
    // out again and match the bytes fetched.
    EXPECT_EQ(p.reserved, packed.size());
    EXPECT_EQ(p.view_count, 3u);
    EXPECT_EQ(p.capture_device_id, 0x0ABCu);
    FidRecord r;
    ASSERT_EQ(ParseFid(format, packed.data(), packed.size(), &r), 0);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.views[i].width, t.record.views[i].width);
      EXPECT_EQ(r.views[i].finger_position, t.record.views[i].finger_position);
      // Each view holds a complete container with its own header, not just a run of coded pixels.
      EXPECT_EQ(0, memcmp(r.views[i].data, "QVZ1", 4));
    }

    ASSERT_EQ(qvmx_expand_fid(format, packed.data(), static_cast<uint32_t>(packed.size()), 0), 0);
    EXPECT_EQ(Fetch(), plain);  // byte for byte: header, views and pixels

    // Compressing an already compressed record, or asking for the lossless coder by its
    // code, gives the same QVZ record.
    for (uint32_t option : {0u, QVMX_FID_COMPRESSION_QVZ}) {
      // The views are coded already, so the output must equal the input. A second coding on top of
      // the first would make the containers nest and the record grow.
      ASSERT_EQ(qvmx_compress_fid(format, packed.data(), static_cast<uint32_t>(packed.size()), option), 0);
      EXPECT_EQ(Fetch(), packed);
    }
  }
}

// Views coded with WSQ (code 2): written by record compression and by conversion, read back
// by expansion, extraction and the quality score, which decode them.
TEST_F(Images, WsqCodedViewsAreWrittenAndReadThroughTheRecordCalls) {
  const uint32_t w = 256, h = 320;
  const std::vector<uint8_t> f1 = Finger(21, w, h), f2 = Finger(22, w, h);
  for (uint32_t format : kFormats) {
    SCOPED_TRACE(format);
    FidRecord r = Header(format);
    // Both views have the same size but different fingers and positions, so mixing them up would
    // show in the pixel comparison further down.
    r.views = {View(f1, w, h, 2, 1), View(f2, w, h, 7, 2)};
    const std::vector<uint8_t> plain = Write(r);
    ASSERT_EQ(qvmx_compress_fid(format, plain.data(), static_cast<uint32_t>(plain.size()), 2), 0);
    const std::vector<uint8_t> coded = Fetch();
    FidRecord c;
    ASSERT_EQ(ParseFid(format, coded.data(), coded.size(), &c), 0);
    EXPECT_EQ(c.compression, kFidWsq);
    ASSERT_EQ(c.views.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(IsWsq(c.views[i].data, c.views[i].data_length));
      WsqInfo info;
      // The width and resolution are read from inside the coded view, which must agree with the
      // record around it.
      ASSERT_EQ(WsqReadInfo(c.views[i].data, c.views[i].data_length, &info), 0);
      EXPECT_EQ(info.width, w);
      EXPECT_EQ(info.ppi, 500u);  // the record's image resolution
      EXPECT_EQ(c.views[i].finger_position, r.views[i].finger_position);
      // At 0.75 bits per pixel: a tenth of the pixels' bytes.
      EXPECT_NEAR(static_cast<double>(c.views[i].data_length), 0.75 * w * h / 8, 0.05 * 0.75 * w * h / 8);
    }
    // Expanded: plain views close to the pixels; the header as it was, but the compression.
    ASSERT_EQ(qvmx_expand_fid(format, coded.data(), static_cast<uint32_t>(coded.size()), 0), 0);
    const std::vector<uint8_t> back = Fetch();
    FidRecord e;
    ASSERT_EQ(ParseFid(format, back.data(), back.size(), &e), 0);
    EXPECT_EQ(e.compression, kFidUncompressed);
    // WSQ loses detail but not pixels, so the expanded record has the same length as the plain one
    // and only the pixel values differ.
    EXPECT_EQ(back.size(), plain.size());
    EXPECT_GT(Psnr(std::vector<uint8_t>(e.views[1].data, e.views[1].data + w * h), f2), 25.0);
    // Quality and extraction read the coded views as they read plain ones.
    uint32_t coded_score = 0, plain_score = 0;
    ASSERT_EQ(qvmx_quality_nfiq_from_fid(format, coded.data(), static_cast<uint32_t>(coded.size()), 1, 0, &coded_score), 0);
    ASSERT_EQ(qvmx_quality_nfiq_from_fid(format, plain.data(), static_cast<uint32_t>(plain.size()), 1, 0, &plain_score), 0);
    // The two scores may differ by one step because the coder changes the pixels a little.
    EXPECT_NEAR(coded_score, plain_score, 1.0);
    uint32_t size = 2 * 1562;  // room for two views
    std::vector<uint8_t> fmd(size);
    ASSERT_EQ(qvmx_create_fmd_from_fid(format, coded.data(), static_cast<uint32_t>(coded.size()), QVMX_FMD_ANSI_378,
                                       fmd.data(), &size),
              0);
    qvmx_fmd_record_params p{};
    ASSERT_EQ(qvmx_get_fmd_record_params(QVMX_FMD_ANSI_378, fmd.data(), &p), 0);
    // The buffer has room for two views of 1562 bytes, and the template must hold both: no coded
    // view may be skipped.
    EXPECT_EQ(p.view_count, 2u);
  }
  // A conversion asked for code 2 writes a WSQ view, the record saying so.
  const std::vector<uint8_t> rec = RawRecord(kAnsi, f1, w, h, 2);
  FidRecord c;
  ASSERT_EQ(ParseFid(kAnsi, rec.data(), rec.size(), &c), 0);
  EXPECT_EQ(c.compression, kFidWsq);
  EXPECT_TRUE(IsWsq(c.views[0].data, c.views[0].data_length));
  // A target size is shared among the views by their pixels.
  ASSERT_EQ(qvmx_set_wsq_size(8000, 5), 0);
  FidRecord r = Header(kIso);
  r.views = {View(f1, w, h, 2, 1), View(f2, w, h, 7, 2)};
  const std::vector<uint8_t> plain = Write(r);
  ASSERT_EQ(qvmx_compress_fid(kIso, plain.data(), static_cast<uint32_t>(plain.size()), 2), 0);
  const std::vector<uint8_t> sized = Fetch();
  ASSERT_EQ(ParseFid(kIso, sized.data(), sized.size(), &c), 0);
  // Both views have 81920 pixels, so each gets half of the 8000 bytes. The tolerance of 200 is the
  // 5 percent set along with the size.
  for (const FidView& v : c.views) EXPECT_NEAR(static_cast<double>(v.data_length), 4000, 200);
}

// A flat image codes no subband at all (its WSQ file is a frame and no block): every way the
// library writes one, it reads back, to the same pixels, and scores it.
TEST_F(Images, FlatImagesCodedWithWsqReadBackEveryWay) {
  const std::pair<uint32_t, uint32_t> sides[] = {{320, 400}, {500, 500}, {1000, 1000}};
  for (const auto& wh : sides) {
    const uint32_t w = wh.first, h = wh.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::vector<uint8_t> flat(static_cast<size_t>(w) * h, 0xF0);
    ASSERT_EQ(qvmx_compress_raw(flat.data(), w * h, w, h, 500, 0, 0), 0);
    const std::vector<uint8_t> coded = Fetch();
    uint32_t ow = 0, oh = 0, ores = 0, obpp = 0;
    ASSERT_EQ(qvmx_expand_raw(coded.data(), static_cast<uint32_t>(coded.size()), 0, &ow, &oh, &ores, &obpp), 0);
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    EXPECT_EQ(Fetch(), flat);

    // A record whose view is WSQ-coded by the conversion, and one compressed from plain.
    const std::vector<uint8_t> plain = RawRecord(kIso, flat, w, h);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(qvmx_compress_fid(kIso, plain.data(), static_cast<uint32_t>(plain.size()), 2), 0);
    const std::vector<uint8_t> records[] = {RawRecord(kIso, flat, w, h, 2), Fetch()};
    for (const std::vector<uint8_t>& rec : records) {
      FidRecord r;
      ASSERT_EQ(ParseFid(kIso, rec.data(), rec.size(), &r), 0);
      EXPECT_EQ(r.compression, kFidWsq);
      ASSERT_EQ(qvmx_expand_fid(kIso, rec.data(), static_cast<uint32_t>(rec.size()), 0), 0);
      EXPECT_EQ(Fetch(), plain);
      uint32_t score = 0;
      ASSERT_EQ(qvmx_quality_nfiq_from_fid(kIso, rec.data(), static_cast<uint32_t>(rec.size()), 0, 0, &score), 0);
      EXPECT_EQ(score, 5u);  // nothing to see: the worst
    }
  }
}

TEST_F(Images, CompressionRefusesWhatItCannotCode) {
  ThreeViews t(kAnsi);
  FidRecord wsq = t.record;
  // Only the header's claim is changed. The parser accepts such a record, so the contradiction has
  // to be found when the views are decoded.
  wsq.compression = kFidWsq;  // but its views hold plain pixels
  const std::vector<uint8_t> wsq_bytes = Write(wsq);
  FidRecord deep = t.record;
  // With 6-bit depth a pixel still takes one byte, so the record can be written and parsed; it is
  // the coder that does not take it.
  deep.bpp = 6;
  const std::vector<uint8_t> deep_bytes = Write(deep);
  const std::vector<uint8_t> plain = Write(t.record);
  struct Case {
    const char* name;
    // Compression and expansion have the same signature, so one table can serve both.
    int32_t (*fn)(uint32_t, const uint8_t*, uint32_t, uint32_t);
    uint32_t format;
    const std::vector<uint8_t>* record;
    uint32_t option;
    int32_t status;
  };
  const Case cases[] = {
      {"expand a record saying WSQ over plain pixels", qvmx_expand_fid, kAnsi, &wsq_bytes, 0, QVMX_E_BAD_RECORD},
      {"compress a record saying WSQ over plain pixels", qvmx_compress_fid, kAnsi, &wsq_bytes, 2, QVMX_E_BAD_RECORD},
      {"compress 6-bit pixels", qvmx_compress_fid, kAnsi, &deep_bytes, 0, QVMX_E_NOT_SUPPORTED},
      {"compress with option 3", qvmx_compress_fid, kAnsi, &plain, 3, QVMX_E_NOT_SUPPORTED},
      {"expand with option 1", qvmx_expand_fid, kAnsi, &plain, 1, QVMX_E_INVALID_PARAMETER},
      {"compress as another format", qvmx_compress_fid, kIso, &plain, 0, QVMX_E_BAD_RECORD},
      {"compress a template format", qvmx_compress_fid, QVMX_FMD_ANSI_378, &plain, 0, QVMX_E_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure also forgets the output of the call before it.
    ASSERT_EQ(qvmx_compress_fid(kAnsi, plain.data(), static_cast<uint32_t>(plain.size()), 0), 0);
    // The compression just before has left an output behind. If a failing call kept it, the caller
    // could fetch the result of an earlier record and take it for this one.
    EXPECT_EQ(c.fn(c.format, c.record->data(), static_cast<uint32_t>(c.record->size()), c.option), c.status);
    uint32_t size = 0;
    EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), QVMX_E_STATE);
  }
  // A damaged QVZ view is refused on expansion.
  ASSERT_EQ(qvmx_compress_fid(kAnsi, plain.data(), static_cast<uint32_t>(plain.size()), 0), 0);
  std::vector<uint8_t> packed = Fetch();
  // Byte 4 of the container is the high byte of its width, so the width turns from 7 into 263
  // while the view around it still says 7.
  packed[kView0 + 14 + 4] ^= 0x01;  // the width inside view 0's container
  EXPECT_EQ(qvmx_expand_fid(kAnsi, packed.data(), static_cast<uint32_t>(packed.size()), 0), QVMX_E_BAD_RECORD);
}

TEST_F(Images, SessionAndFetchCallsOutOfOrder) {
  uint32_t size = 0;
  EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), QVMX_E_STATE);  // nothing produced yet
  EXPECT_EQ(qvmx_finish_compression(), QVMX_E_STATE);
  EXPECT_EQ(qvmx_start_compression(), 0);
  // A second start is refused and does not disturb the first session, which the finish further
  // down still ends successfully.
  EXPECT_EQ(qvmx_start_compression(), QVMX_E_STATE);

  const std::vector<uint8_t> px = Pattern(20, 10, 5);
  ASSERT_EQ(qvmx_compress_raw(px.data(), 200, 20, 10, 500, 0, 0), 0);
  EXPECT_EQ(qvmx_get_processed_data(nullptr, nullptr), QVMX_E_INVALID_PARAMETER);
  size = 0;
  ASSERT_EQ(qvmx_get_processed_data(nullptr, &size), QVMX_MORE_DATA);
  // Kept for the rest of the test, to be compared with the sizes that later calls report.
  const uint32_t need = size;
  std::vector<uint8_t> buf(need);
  // A buffer that is too short does not use up the output: the size is reported again and the next
  // call still gets the bytes.
  size = need - 1;
  EXPECT_EQ(qvmx_get_processed_data(buf.data(), &size), QVMX_MORE_DATA);
  EXPECT_EQ(size, need);
  size = need;
  EXPECT_EQ(qvmx_get_processed_data(buf.data(), &size), 0);
  // Fetching does not remove the output either, so the same bytes can be had again.
  EXPECT_EQ(qvmx_get_processed_data(buf.data(), &size), 0);  // kept until the next call
  EXPECT_EQ(size, need);

  EXPECT_EQ(qvmx_finish_compression(), 0);
  EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), QVMX_E_STATE);  // the session took it
  EXPECT_EQ(qvmx_finish_compression(), QVMX_E_STATE);

  // Compression does not need a session.
  ASSERT_EQ(qvmx_compress_raw(px.data(), 200, 20, 10, 500, 0, 0), 0);
  // The same image outside a session gives an output of the same size, so a session affects only
  // how long the output is kept.
  EXPECT_EQ(Fetch().size(), need);
}

TEST_F(Images, WsqSettingsAreRangeChecked) {
  struct Case {
    int32_t (*fn)(uint32_t, uint32_t);
    uint32_t a, b;
    int32_t status;
  };
  // The bit rate is the fraction a / b and may be at most 8 bits per pixel. 0x20000000 * 8 is just
  // above 0xFFFFFFFF, so that row passes, but the product needs more than 32 bits; in 32 bits it
  // would wrap to 0. The row after it has 0xFFFFFFF8 and is over the limit.
  const Case cases[] = {
      {qvmx_set_wsq_bitrate, 75, 100, 0},
      {qvmx_set_wsq_bitrate, 8, 1, 0},
      {qvmx_set_wsq_bitrate, 9, 1, QVMX_E_INVALID_PARAMETER},
      {qvmx_set_wsq_bitrate, 0, 100, QVMX_E_INVALID_PARAMETER},
      {qvmx_set_wsq_bitrate, 75, 0, QVMX_E_INVALID_PARAMETER},
      {qvmx_set_wsq_bitrate, 0xFFFFFFFFu, 0x20000000u, 0},
      {qvmx_set_wsq_bitrate, 0xFFFFFFFFu, 0x1FFFFFFFu, QVMX_E_INVALID_PARAMETER},
      {qvmx_set_wsq_size, 0, 0, 0},
      {qvmx_set_wsq_size, 20000, 100, 0},
      {qvmx_set_wsq_size, 20000, 101, QVMX_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.a, c.b), c.status) << c.a << "/" << c.b;
  // The lossless coder's output is the same whatever the settings.
  ThreeViews t(kIso);
  const std::vector<uint8_t> plain = Write(t.record);
  ASSERT_EQ(qvmx_compress_fid(kIso, plain.data(), static_cast<uint32_t>(plain.size()), QVMX_FID_COMPRESSION_QVZ), 0);
  const std::vector<uint8_t> before = Fetch();
  // Both settings are far from the usual ones, one hundredth of a bit per pixel and 100 bytes, so
  // any influence on the QVZ output would be plain.
  ASSERT_EQ(qvmx_set_wsq_bitrate(1, 100), 0);
  ASSERT_EQ(qvmx_set_wsq_size(100, 0), 0);
  ASSERT_EQ(qvmx_compress_fid(kIso, plain.data(), static_cast<uint32_t>(plain.size()), QVMX_FID_COMPRESSION_QVZ), 0);
  EXPECT_EQ(Fetch(), before);
}

TEST_F(Images, ConcurrentCompressionsEachFetchAWholeOutput) {
  // The kept output is one per process: a fetch hands out some thread's whole output,
  // never a torn one.
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> images;
  // The heights run from 16 to 19, so the height of a decoded output tells which thread's image it
  // is.
  for (int i = 0; i < kThreads; ++i) images.push_back(Pattern(32, 16 + i, static_cast<uint8_t>(i)));
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after all threads have joined.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        const std::vector<uint8_t>& px = images[i];
        if (qvmx_compress_raw(px.data(), static_cast<uint32_t>(px.size()), 32, 16 + i, 500, 0, 0) != 0) ++failures[i];
        // 4096 bytes are offered outright instead of asking for the size first, since another
        // thread could replace the output between two such calls.
        std::vector<uint8_t> buf(4096);
        uint32_t size = static_cast<uint32_t>(buf.size());
        if (qvmx_get_processed_data(buf.data(), &size) != 0) {
          ++failures[i];
          continue;
        }
        std::vector<uint8_t> out;
        WsqInfo info;
        // A torn output would fail to decode or have the wrong number of pixels. The expected size
        // is looked up by the decoded height and not by i, because the output may rightly belong
        // to another thread.
        if (WsqDecode(buf.data(), size, &info, &out) != 0) ++failures[i];
        else if (out.size() != images[info.height - 16].size()) ++failures[i];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], 0) << i;
}

// ---------------------------------------------------------------------------------------
// Quality

uint32_t RawScore(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
  uint32_t score = 0;
  // The view-less form of the score: the same measurement as for a record's view, given the pixels
  // directly at 500 pixels per inch. Its result runs from 1, the best, to 5, the worst.
  EXPECT_EQ(qvmx_quality_nfiq_from_raw(px.data(), w * h, w, h, 500, 0, 0, &score), 0);
  return score;
}

TEST_F(Images, QualityOrdersImagesFromCleanToUnusable) {
  const uint32_t w = 256, h = 320;
  uint64_t s = 99;
  std::vector<uint8_t> noise(w * h), flat(w * h, 128);
  for (uint8_t& v : noise) {
    // Fixed noise, the same in every run, since scores near a threshold could otherwise make the
    // test fail now and then.
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<uint8_t>(s);
  }
  // A flat image has no ridges and noise has no order, so both get the worst score although one
  // has no contrast and the other has plenty.
  EXPECT_EQ(RawScore(flat, w, h), 5u);
  EXPECT_EQ(RawScore(noise, w, h), 5u);
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    const std::vector<uint8_t> clean = Finger(seed, w, h);
    const uint32_t clean_score = RawScore(clean, w, h);
    EXPECT_LE(clean_score, 2u);
    // Each series gets worse step by step; its score never gets better.
    uint32_t last = clean_score;
    // Equal scores are allowed from step to step, because five steps cannot separate every level
    // of noise; only an improvement is an error.
    for (double sigma : {30.0, 60.0, 100.0}) {
      fingersynth::Options o;
      o.noise = sigma;
      const uint32_t score = RawScore(fingersynth::Generate(seed, 1, w, h, o), w, h);
      EXPECT_GE(score, last) << "noise " << sigma;
      last = score;
    }
    EXPECT_GE(last, 3u);
    // The contrast series starts again from the clean score and not from the end of the noise
    // series.
    last = clean_score;
    for (double k : {0.3, 0.15, 0.05}) {
      std::vector<uint8_t> faint = clean;
      // Pulls each pixel towards the middle grey of 128. At a factor of 0.15 a value of 28 becomes
      // 128 - 15 = 113.
      for (uint8_t& v : faint) v = static_cast<uint8_t>(lround(128 + (v - 128) * k));
      const uint32_t score = RawScore(faint, w, h);
      EXPECT_GE(score, last) << "contrast " << k;
      // The middle step is held to a band from 2 to 4, so the score has to fall gradually and
      // cannot jump from good to worst.
      if (k == 0.15) {
        EXPECT_GE(score, 2u);
        EXPECT_LE(score, 4u);
      }
      last = score;
    }
    EXPECT_EQ(last, 5u);
  }
}

TEST_F(Images, QualityOfARecordViewIsThatOfItsPixels) {
  const uint32_t w = 200, h = 240;
  const std::vector<uint8_t> clean = Finger(7, w, h), flat(w * h, 200);
  FidRecord r = Header(kIso);
  r.views = {View(clean, w, h, 1, 1), View(flat, w, h, 2, 2)};
  const std::vector<uint8_t> plain = Write(r);
  ASSERT_EQ(qvmx_compress_fid(kIso, plain.data(), static_cast<uint32_t>(plain.size()), 0), 0);
  const std::vector<uint8_t> packed = Fetch();
  // The plain and the losslessly packed record must give the same answers, since the packed views
  // decode to the same pixels.
  for (const std::vector<uint8_t>* rec : {&plain, &packed}) {
    const uint32_t n = static_cast<uint32_t>(rec->size());
    uint32_t score = 0;
    ASSERT_EQ(qvmx_quality_nfiq_from_fid(kIso, rec->data(), n, 0, 0, &score), 0);
    EXPECT_EQ(score, RawScore(clean, w, h));
    ASSERT_EQ(qvmx_quality_nfiq_from_fid(kIso, rec->data(), n, 1, 0, &score), 0);
    // View 1 is the flat image, so a 5 here also shows that the view index is respected and view 0
    // was not scored again.
    EXPECT_EQ(score, 5u);
    // A marker that no real score can equal; it must still be there after the three failing calls.
    score = 42;
    EXPECT_EQ(qvmx_quality_nfiq_from_fid(kIso, rec->data(), n, 2, 0, &score), QVMX_E_NO_VIEW);
    EXPECT_EQ(qvmx_quality_nfiq_from_fid(kAnsi, rec->data(), n, 0, 0, &score), QVMX_E_BAD_RECORD);
    EXPECT_EQ(qvmx_quality_nfiq_from_fid(kIso, rec->data(), n - 1, 0, 0, &score), QVMX_E_BAD_RECORD);
    EXPECT_EQ(score, 42u);
  }
  uint32_t score = 42;
  // One row more than the pixels cover: the length must equal width times height exactly.
  EXPECT_EQ(qvmx_quality_nfiq_from_raw(clean.data(), w * h, w, h + 1, 500, 0, 0, &score), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_quality_nfiq_from_raw(clean.data(), w * h, w, h, 500, 0, 0, nullptr), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(score, 42u);
}

// ---------------------------------------------------------------------------------------
// Templates from image records

std::vector<uint8_t> FmdFromFid(uint32_t fid_format, const std::vector<uint8_t>& rec, uint32_t capacity,
                                int32_t* status) {
  // The capacity is given in views of 1562 bytes each, which is how extraction decides how many
  // views it may take.
  std::vector<uint8_t> buf(capacity * 1562);
  uint32_t size = static_cast<uint32_t>(buf.size());
  *status = qvmx_create_fmd_from_fid(fid_format, rec.data(), static_cast<uint32_t>(rec.size()),
                                     QVMX_FMD_ISO_19794_2, buf.data(), &size);
  // Cut to the bytes written, or emptied on failure so that a failed extraction cannot pass for a
  // template.
  buf.resize(*status == 0 ? size : 0);
  return buf;
}

TEST_F(Images, TemplatesFromImageRecordsTakeAsManyViewsAsTheBufferHolds) {
  const uint32_t w = 256, h = 320;
  const std::vector<uint8_t> a = Finger(21, w, h), b = Finger(22, w, h);
  FidRecord r = Header(kAnsi);
  // Both views have number 1 but different finger positions, 2 and 7, as two fingers each seen
  // once.
  r.views = {View(a, w, h, 2, 1), View(b, w, h, 7, 1)};
  const std::vector<uint8_t> plain = Write(r);
  ASSERT_EQ(qvmx_compress_fid(kAnsi, plain.data(), static_cast<uint32_t>(plain.size()), 0), 0);
  const std::vector<uint8_t> packed = Fetch();

  int32_t st = -1;
  const std::vector<uint8_t> two = FmdFromFid(kAnsi, plain, 2, &st);
  ASSERT_EQ(st, 0);
  qvmx_fmd_record_params p{};
  ASSERT_EQ(qvmx_get_fmd_record_params(QVMX_FMD_ISO_19794_2, two.data(), &p), 0);
  EXPECT_EQ(p.view_count, 2u);
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  qvmx_fmd_view_params v{};
  const uint32_t off1 = qvmx_get_fmd_view_offset(QVMX_FMD_ISO_19794_2, two.data(), 1);
  ASSERT_NE(off1, 0u);
  ASSERT_EQ(qvmx_get_fmd_view_params(two.data() + off1, &v), 0);
  // Position 7 belongs to the second image, so the views keep their order and their positions on
  // the way into the template.
  EXPECT_EQ(v.finger_position, 7u);

  // Compressed views give the same template as plain ones.
  EXPECT_EQ(FmdFromFid(kAnsi, packed, 2, &st), two);
  EXPECT_EQ(st, 0);
  // Capacity for one view: one view is extracted.
  const std::vector<uint8_t> one = FmdFromFid(kAnsi, plain, 1, &st);
  // Having more views than room is not an error; extraction stops after what fits and succeeds.
  ASSERT_EQ(st, 0);
  ASSERT_EQ(qvmx_get_fmd_record_params(QVMX_FMD_ISO_19794_2, one.data(), &p), 0);
  EXPECT_EQ(p.view_count, 1u);
  // More capacity than views: as many views as the record has.
  FmdFromFid(kAnsi, plain, 5, &st);
  // A capacity of five views is only an upper limit and does not call for views the record lacks.
  EXPECT_EQ(st, 0);

  // The image-record format must match the record.
  EXPECT_EQ(FmdFromFid(kIso, plain, 2, &st).size(), 0u);
  EXPECT_EQ(st, QVMX_E_BAD_RECORD);
  // A size query asks for one view's worth.
  uint32_t size = 0;
  EXPECT_EQ(qvmx_create_fmd_from_fid(kAnsi, plain.data(), static_cast<uint32_t>(plain.size()), QVMX_FMD_ISO_19794_2,
                                     nullptr, &size),
            QVMX_MORE_DATA);
  // Asking with no buffer gives the size for one view even though the record has two, and it
  // equals what the extraction of one view really wrote. A caller that wants both has to provide
  // the room without being told.
  EXPECT_EQ(size, one.size());
  EXPECT_EQ(qvmx_create_fmd_from_fid(kAnsi, plain.data(), static_cast<uint32_t>(plain.size()), QVMX_FMD_ISO_19794_2,
                                     nullptr, nullptr),
            QVMX_E_INVALID_PARAMETER);
  const std::vector<uint8_t> empty = Write(Header(kAnsi));
  EXPECT_EQ(FmdFromFid(kAnsi, empty, 1, &st).size(), 0u);
  // A record without views is valid as an image record but has nothing to extract, which is
  // reported as a missing view and not as a bad record.
  EXPECT_EQ(st, QVMX_E_NO_VIEW);
}

TEST_F(Images, TemplateFromARecordMatchesTheSameFingersRawImage) {
  const uint32_t w = 256, h = 320;
  // Seed 31 in two impressions is one finger pressed twice; seed 32 below is a different finger.
  const std::vector<uint8_t> impression1 = Finger(31, w, h, 1), impression2 = Finger(31, w, h, 2);
  const std::vector<uint8_t> other = Finger(32, w, h, 1);
  // Packed with the lossless coder, so the template is extracted from exactly the pixels of
  // impression 1 after a full trip through record and coder.
  const std::vector<uint8_t> rec = RawRecord(kIso, impression1, w, h, QVMX_FID_COMPRESSION_QVZ);
  ASSERT_FALSE(rec.empty());
  int32_t st = -1;
  const std::vector<uint8_t> probe = FmdFromFid(kIso, rec, 1, &st);
  ASSERT_EQ(st, 0);
  // Extracts straight from the pixels, with the finger position, impression type and resolution
  // that RawRecord uses, so the two ways differ only in the record between them.
  auto from_raw = [&](std::vector<uint8_t> px) {
    std::vector<uint8_t> buf(1562);
    uint32_t size = 1562;
    EXPECT_EQ(qvmx_create_fmd_from_raw(px.data(), w * h, w, h, 500, 3, 1, QVMX_FMD_ISO_19794_2, buf.data(), &size), 0);
    buf.resize(size);
    return buf;
  };
  const std::vector<uint8_t> mate = from_raw(impression2), stranger = from_raw(other);
  uint32_t same = 0, different = 0;
  ASSERT_EQ(qvmx_compare(QVMX_FMD_ISO_19794_2, probe.data(), static_cast<uint32_t>(probe.size()), 0,
                         QVMX_FMD_ISO_19794_2, mate.data(), static_cast<uint32_t>(mate.size()), 0, &same),
            0);
  ASSERT_EQ(qvmx_compare(QVMX_FMD_ISO_19794_2, probe.data(), static_cast<uint32_t>(probe.size()), 0,
                         QVMX_FMD_ISO_19794_2, stranger.data(), static_cast<uint32_t>(stranger.size()), 0,
                         &different),
            0);
  EXPECT_GT(same, different);  // similarity: higher is more alike
  // The template from the record is the raw image's own: extracted from identical pixels,
  // it compares with the raw image's template as that template does with itself.
  const std::vector<uint8_t> self = from_raw(impression1);
  // Both scores are needed: the template's score with itself sets the mark, and the record's
  // template has to reach it exactly.
  uint32_t to_self = 0, self_to_self = 0;
  ASSERT_EQ(qvmx_compare(QVMX_FMD_ISO_19794_2, probe.data(), static_cast<uint32_t>(probe.size()), 0,
                         QVMX_FMD_ISO_19794_2, self.data(), static_cast<uint32_t>(self.size()), 0, &to_self),
            0);
  ASSERT_EQ(qvmx_compare(QVMX_FMD_ISO_19794_2, self.data(), static_cast<uint32_t>(self.size()), 0,
                         QVMX_FMD_ISO_19794_2, self.data(), static_cast<uint32_t>(self.size()), 0, &self_to_self),
            0);
  EXPECT_EQ(to_self, self_to_self);
}

}  // namespace
