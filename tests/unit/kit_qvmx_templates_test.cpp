// The template half of the stand-in processing library through its C API: minutiae record
// readers, extraction, comparison, identification, conversion, enrollment, test control.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <zlib.h>

#include "mini_json.h"
#include "test_files.h"

#include "kit/qvmx_api.h"
#include "fingersynth.h"
#include "qvmx_control.h"
#include "qvmx_kit.h"

namespace {


constexpr uint32_t kAnsi = QVMX_FMD_ANSI_378;
constexpr uint32_t kIso = QVMX_FMD_ISO_19794_2;
constexpr uint32_t kW = 320, kH = 400;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kThreshold = 320;  // the documented identification threshold

// ---- An independent builder of minutiae records, byte by byte from the standards' layout.

struct TMinutia {
  // Stored in the top two bits of the 16-bit word that also holds x, so 0 to 3 fit. The
  // malformed-record test expects 3 to be refused.
  uint8_t type;
  uint16_t x, y;
  // The angle is in the units of the target format: steps of 2 degrees in 378 (0 to 179), steps of
  // 360/256 degrees in 19794-2 (0 to 255). Build copies the code as it is, so the same list means
  // different directions in the two formats.
  uint8_t angle, quality;
};
struct TView {
  // vn and imp share one byte in the record, four bits each, so both must stay below 16.
  uint8_t fp = 1, vn = 0, imp = 0, q = 60;
  std::vector<TMinutia> m;
  Bytes ext;  // data areas, without the block length
};
struct THeader {
  // Written for 378 only; the 19794-2 header has no place for it, which is why a conversion there
  // and back returns 0.
  uint32_t cbeff = 0;
  uint8_t comp = 0;
  // Shares a 16-bit word with comp, which takes the top four bits, so id must stay below 0x1000.
  // With comp 0xA and id 0xBCD the word is 0xABCD.
  uint16_t id = 0;
  uint16_t w = kW, h = kH, xr = 197, yr = 197;
  char version_lead = ' ';  // " 20\0" as this library writes it; other encoders write "020\0"
  bool long_length = false;  // 378: the six-byte length form also for a short record
};

// Big-endian, as both record formats store their numbers. Bits above the low 16 are dropped by the
// casts, so callers must pass a value that fits.
void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
// Reads big-endian and does no bounds check. For a minutia's x the caller must still mask with
// 0x3FFF: type 1 at x = 20 is stored as 0x4014, and the mask leaves 0x14 = 20.
uint32_t Get16(const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at]) << 8 | b[at + 1]; }

// Makes one extended data area. Its length field counts the four bytes of type and length too, so
// 6 data bytes give a length of 10 and even an empty area says 4.
Bytes Area(uint16_t type, size_t data_len, uint8_t fill) {
  Bytes a;
  Put16(&a, type);
  Put16(&a, static_cast<uint32_t>(data_len + 4));
  a.insert(a.end(), data_len, fill);
  return a;
}

// offsets, when given, receives each view's offset and the record's end.
Bytes Build(uint32_t format, const THeader& hd, const std::vector<TView>& views, std::vector<uint32_t>* offsets = nullptr) {
  // The views are laid out first because the header needs the total length, and in 378 the length
  // also decides how long the header is. Until that is known, view offsets are kept relative to
  // the body.
  Bytes body;
  std::vector<uint32_t> rel;
  for (const TView& v : views) {
    rel.push_back(static_cast<uint32_t>(body.size()));
    body.push_back(v.fp);
    body.push_back(static_cast<uint8_t>(v.vn << 4 | v.imp));
    body.push_back(v.q);
    body.push_back(static_cast<uint8_t>(v.m.size()));
    for (const TMinutia& m : v.m) {
      // Nothing is checked here: an x of 0x4000 or more would run into the type bits, and over 255
      // minutiae would overflow the count byte. Tests wanting a bad record build a good one and
      // then change its bytes.
      Put16(&body, static_cast<uint32_t>(m.type) << 14 | m.x);
      Put16(&body, m.y);
      body.push_back(m.angle);
      body.push_back(m.quality);
    }
    // This length covers the data areas but not its own two bytes, and it is written even when
    // there are none. The library's ext_block_length does include them, hence the 2 + ext.size()
    // in the reader test.
    Put16(&body, static_cast<uint32_t>(v.ext.size()));
    body.insert(body.end(), v.ext.begin(), v.ext.end());
  }
  Bytes r = {'F', 'M', 'R', 0, static_cast<uint8_t>(hd.version_lead), '2', '0', 0};
  size_t header = format == kAnsi ? 26 : 24;
  // Tried with the short header first: a body of 65509 bytes gives 26 + 65509 = 65535 and still
  // fits 16 bits, one more byte switches to the long form. That form is a zero 16-bit length
  // followed by a 32-bit one, four bytes more.
  if (format == kAnsi && (hd.long_length || header + body.size() > 0xFFFF)) header = 30;
  size_t total = header + body.size();
  if (format == kAnsi) {
    if (header == 30) {
      Put16(&r, 0);
      Put32(&r, static_cast<uint32_t>(total));
    } else {
      Put16(&r, static_cast<uint32_t>(total));
    }
    Put32(&r, hd.cbeff);
  } else {
    Put32(&r, static_cast<uint32_t>(total));
  }
  Put16(&r, static_cast<uint32_t>(hd.comp) << 12 | hd.id);
  Put16(&r, hd.w);
  Put16(&r, hd.h);
  Put16(&r, hd.xr);
  Put16(&r, hd.yr);
  r.push_back(static_cast<uint8_t>(views.size()));
  r.push_back(0);
  r.insert(r.end(), body.begin(), body.end());
  // Offsets become absolute only now that the header size is settled. The extra last entry is the
  // record's end, so off[i + 1] - off[i] is the size of view i for the last view as well.
  if (offsets) {
    offsets->clear();
    for (uint32_t o : rel) offsets->push_back(static_cast<uint32_t>(header + o));
    offsets->push_back(static_cast<uint32_t>(total));
  }
  return r;
}

// A view of n minutiae on a grid, angles spread over the format's codes.
TView GridView(int n, uint32_t format, uint8_t fp = 2) {
  TView v;
  v.fp = fp;
  // Ten columns from x = 20 to 272 and rows 36 apart; row 10 lies at y = 380, so up to 110
  // minutiae stay inside a 320 x 400 record. Beyond that the parser would refuse the record for
  // its coordinates.
  for (int i = 0; i < n; ++i) {
    // The angle is taken modulo this, so a 378 code stays below 180. Minutia 5 gets 5 * 37 = 185,
    // which becomes 5 in 378 and stays 185 in 19794-2.
    uint8_t codes = format == kAnsi ? 180 : 255;
    v.m.push_back(TMinutia{static_cast<uint8_t>(1 + i % 2), static_cast<uint16_t>(20 + (i % 10) * 28),
                           static_cast<uint16_t>(20 + (i / 10) * 36), static_cast<uint8_t>((i * 37) % codes),
                           static_cast<uint8_t>(40 + i % 60)});
  }
  return v;
}

// ---- Library calls.

int32_t Convert(uint32_t from, const Bytes& in, uint32_t to, Bytes* out) {
  uint32_t size = 0;
  // The first call passes no buffer and is expected to answer QVMX_MORE_DATA with the size needed.
  // Any other status is the conversion's verdict on the input; it is returned at once and *out is
  // left as it was.
  int32_t st = qvmx_fmd_convert(from, in.data(), static_cast<uint32_t>(in.size()), to, nullptr, &size);
  if (st != QVMX_MORE_DATA) return st;
  // Filled with a marker rather than zeros, so bytes the library failed to write would show up
  // when the result is compared with an expected record.
  out->assign(size, 0xEE);
  st = qvmx_fmd_convert(from, in.data(), static_cast<uint32_t>(in.size()), to, out->data(), &size);
  out->resize(size);
  return st;
}

int32_t ExtractRaw(const Bytes& img, uint32_t w, uint32_t h, uint32_t format, Bytes* out, uint32_t fp = 1,
                   uint32_t imp = 0) {
  // The raw-image call takes a non-const pointer, so it works on a copy and the caller's image can
  // be used again for a second extraction.
  Bytes copy = img;
  uint32_t size = 1562;  // what the module gives one view
  out->assign(size, 0);
  int32_t st = qvmx_create_fmd_from_raw(copy.data(), static_cast<uint32_t>(copy.size()), w, h, 500, fp, imp, format,
                                        out->data(), &size);
  // On failure the output is emptied, so a test cannot mistake the zero-filled buffer for a
  // template.
  out->resize(st == QVMX_OK ? size : 0);
  return st;
}

// Templates of synthetic impressions, extracted once per test program.
const Bytes& Template(uint64_t finger, uint64_t impression, uint32_t format = kAnsi,
                      const fingersynth::Options& opt = fingersynth::Options()) {
  // The function hands out references into this map. Adding entries to a std::map does not move
  // the existing ones, so a test may hold one template while asking for others.
  static std::map<std::tuple<uint64_t, uint64_t, uint32_t>, Bytes> cache;
  // Only rotation and shift decide whether the options count as default, and the key holds no
  // option values. All altered options share one slot per finger, impression and format, so tests
  // should use one altered set for a given slot.
  bool plain = opt.max_rotation == fingersynth::Options().max_rotation && opt.max_shift == fingersynth::Options().max_shift;
  auto key = std::make_tuple(finger, impression + (plain ? 0 : 1000000), format);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Bytes t;
  // Extraction depends on the engine chosen at that moment, and the result is kept for later
  // tests. Call Template only with engine 0 selected, as SetUp leaves it; the engine test uses
  // ExtractRaw directly for that reason.
  EXPECT_EQ(ExtractRaw(fingersynth::Generate(finger, impression, kW, kH, opt), kW, kH, format, &t), QVMX_OK)
      << "finger " << finger << " impression " << impression;
  return cache[key] = t;
}

uint32_t Compare(const Bytes& a, const Bytes& b, uint32_t fa = kAnsi, uint32_t fb = kAnsi) {
  // Starts at a value above the 1000 that identical templates score, so a score that was never
  // written would not pass for a low one.
  uint32_t score = 0xFFFFFFFF;
  EXPECT_EQ(qvmx_compare(fa, a.data(), static_cast<uint32_t>(a.size()), 0, fb, b.data(), static_cast<uint32_t>(b.size()),
                         0, &score),
            QVMX_OK);
  return score;
}

class Templates : public ::testing::Test {
 protected:
  void SetUp() override {
    qvmx_ctl_reset();
    qvmx_ctl_record(1);
    qvmx_select_engine(nullptr, 0);
    qvmx_finish_enrollment();
  }
  void TearDown() override {
    qvmx_ctl_reset();
    qvmx_select_engine(nullptr, 0);
    qvmx_finish_enrollment();
  }
};

// ---- Record readers.

TEST_F(Templates, RecordReadersReportHeaderViewsAndExtendedData) {
  for (uint32_t format : {kAnsi, kIso}) {
    SCOPED_TRACE(format);
    THeader hd;
    hd.cbeff = 0x12345678;
    hd.comp = 0xA;
    hd.id = 0xBCD;
    hd.w = 512;
    hd.h = 480;
    // yr stays at 197, so reading back 394 below shows that the reported resolution is the
    // horizontal one.
    hd.xr = 394;
    // The middle view has no minutiae but does have extended data, and the views differ in size,
    // so a walk that skips either part of a view lands on a wrong offset for view 2.
    std::vector<TView> views = {GridView(12, format, 1), GridView(0, format, 2), GridView(30, format, 7)};
    views[1].vn = 3;
    views[1].imp = 2;
    views[1].q = 77;
    views[1].ext = Area(1, 6, 0x11);
    views[2].ext = Area(2, 3, 0x22);
    Bytes more = Area(0xFF01, 0, 0);
    views[2].ext.insert(views[2].ext.end(), more.begin(), more.end());
    std::vector<uint32_t> off;
    Bytes rec = Build(format, hd, views, &off);

    qvmx_fmd_record_params rp;
    // The block is cleared before the call, so the 19794-2 case, which expects a cbeff_id of 0,
    // compares with a known value and not with leftovers.
    memset(&rp, 0, sizeof rp);
    ASSERT_EQ(qvmx_get_fmd_record_params(format, rec.data(), &rp), QVMX_OK);
    // The field named reserved carries the total record length.
    EXPECT_EQ(rp.reserved, rec.size());
    EXPECT_EQ(rp.cbeff_id, format == kAnsi ? 0x12345678u : 0u);
    EXPECT_EQ(rp.capture_equipment_comp, 0xAu);
    EXPECT_EQ(rp.capture_equipment_id, 0xBCDu);
    EXPECT_EQ(rp.width, 512u);
    EXPECT_EQ(rp.height, 480u);
    EXPECT_EQ(rp.resolution, 394u);
    EXPECT_EQ(rp.view_count, 3u);

    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      uint32_t o = qvmx_get_fmd_view_offset(format, rec.data(), i);
      ASSERT_EQ(o, off[i]);
      qvmx_fmd_view_params vp;
      memset(&vp, 0, sizeof vp);
      ASSERT_EQ(qvmx_get_fmd_view_params(rec.data() + o, &vp), QVMX_OK);
      EXPECT_EQ(vp.finger_position, views[i].fp);
      EXPECT_EQ(vp.view_number, views[i].vn);
      EXPECT_EQ(vp.impression_type, views[i].imp);
      EXPECT_EQ(vp.quality, views[i].q);
      EXPECT_EQ(vp.minutia_cnt, views[i].m.size());
      EXPECT_EQ(vp.ext_block_length, 2 + views[i].ext.size());
      // The pointer leads to the block's own length field, right after the 4-byte view header and
      // 6 bytes for each minutia. The data areas start two bytes further on.
      EXPECT_EQ(vp.ext_block, rec.data() + o + 4 + 6 * views[i].m.size());
      // The view runs from its first byte to the end of its extended data: the next view's start.
      EXPECT_EQ(static_cast<uint32_t>(vp.ext_block - (rec.data() + o)) + vp.ext_block_length, off[i + 1] - off[i]);
    }
    // 0 serves as the failure answer of this function. It cannot be confused with a real offset,
    // since the first view starts behind a header of at least 24 bytes.
    EXPECT_EQ(qvmx_get_fmd_view_offset(format, rec.data(), 3), 0u);
    EXPECT_EQ(qvmx_get_fmd_view_offset(format, rec.data(), 0xFFFFFFFF), 0u);
  }
}

TEST_F(Templates, RecordReadersRefuseOtherFormatsAndLeaveTheBlockZero) {
  Bytes rec = Build(kAnsi, THeader(), {GridView(10, kAnsi)});
  Bytes not_fmr = rec;
  not_fmr[0] = 'X';
  struct Case {
    uint32_t format;
    const Bytes* rec;
    int32_t status;
  } cases[] = {
      {QVMX_FID_ANSI_381, &rec, QVMX_E_NOT_SUPPORTED},
      {0, &rec, QVMX_E_NOT_SUPPORTED},
      {kAnsi, &not_fmr, QVMX_E_BAD_RECORD},
  };
  for (const Case& c : cases) {
    qvmx_fmd_record_params rp;
    // Clearing both structures whole also sets any padding bytes, which the memcmp below would
    // otherwise compare with arbitrary content.
    memset(&rp, 0, sizeof rp);
    EXPECT_EQ(qvmx_get_fmd_record_params(c.format, c.rec->data(), &rp), c.status) << c.format;
    qvmx_fmd_record_params zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&rp, &zero, sizeof rp), 0);
    EXPECT_EQ(qvmx_get_fmd_view_offset(c.format, c.rec->data(), 0), 0u);
  }
  qvmx_fmd_record_params rp;
  EXPECT_EQ(qvmx_get_fmd_record_params(kAnsi, nullptr, &rp), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_get_fmd_record_params(kAnsi, rec.data(), nullptr), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kAnsi, nullptr, 0), 0u);
  qvmx_fmd_view_params vp;
  EXPECT_EQ(qvmx_get_fmd_view_params(nullptr, &vp), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_get_fmd_view_params(rec.data() + 26, nullptr), QVMX_E_INVALID_PARAMETER);
}

// The length-less walk stops at the record length its header declares.
TEST_F(Templates, ViewOffsetNeverWalksPastTheDeclaredLength) {
  std::vector<uint32_t> off;
  Bytes rec = Build(kIso, THeader(), {GridView(10, kIso), GridView(10, kIso)}, &off);
  ASSERT_EQ(qvmx_get_fmd_view_offset(kIso, rec.data(), 1), off[1]);
  // Claim a record that ends inside view 1's header: view 1 cannot be located, view 0 still
  // can. One that ends further into view 1 locates it (the caller holds the bytes to check
  // the rest of it against), as a length field that counts short asks.
  Bytes shortened = rec;
  shortened[11] = static_cast<uint8_t>(off[1] + 2);
  shortened[10] = static_cast<uint8_t>((off[1] + 2) >> 8);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kIso, shortened.data(), 0), off[0]);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kIso, shortened.data(), 1), 0u);
  shortened[11] = static_cast<uint8_t>(off[1] + 10);
  shortened[10] = static_cast<uint8_t>((off[1] + 10) >> 8);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kIso, shortened.data(), 1), off[1]);
  // A view count above the views present.
  Bytes extra = rec;
  extra[22] = 3;
  EXPECT_EQ(qvmx_get_fmd_view_offset(kIso, extra.data(), 2), 0u);
}

// 378 records longer than 0xFFFF carry the 6-byte length form.
TEST_F(Templates, LongAnsiRecordsUseTheSixByteLength) {
  std::vector<TView> views(2, GridView(20, kAnsi));
  // Each view has 4 + 120 + 2 bytes besides its area of 40004 or 30004, so the record is 30 +
  // 40130 + 30130 = 70290 bytes, past the 65535 limit while each area's own length still fits 16
  // bits.
  views[0].ext = Area(0x0101, 40000, 0x5A);
  views[1].ext = Area(0x0102, 30000, 0xA5);
  std::vector<uint32_t> off;
  Bytes rec = Build(kAnsi, THeader(), views, &off);
  ASSERT_GT(rec.size(), 0xFFFFu);
  ASSERT_EQ(Get16(rec, 8), 0u);
  qvmx_fmd_record_params rp;
  memset(&rp, 0, sizeof rp);
  ASSERT_EQ(qvmx_get_fmd_record_params(kAnsi, rec.data(), &rp), QVMX_OK);
  EXPECT_EQ(rp.reserved, rec.size());
  EXPECT_EQ(rp.view_count, 2u);
  EXPECT_EQ(rp.width, kW);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kAnsi, rec.data(), 0), 30u);
  EXPECT_EQ(qvmx_get_fmd_view_offset(kAnsi, rec.data(), 1), off[1]);
  // Through 19794-2 (4-byte length) and back: the same bytes.
  Bytes iso, back;
  ASSERT_EQ(Convert(kAnsi, rec, kIso, &iso), QVMX_OK);
  // The 378 long header has 30 bytes and the 19794-2 header 24, while the views take the same
  // space in both.
  EXPECT_EQ(iso.size(), rec.size() - 6);
  ASSERT_EQ(Convert(kIso, iso, kAnsi, &back), QVMX_OK);
  EXPECT_EQ(back, rec);
}

// ---- The length-taking parser (reached through conversion) refuses malformed records.

TEST_F(Templates, EveryTruncationIsRefused) {
  for (uint32_t format : {kAnsi, kIso}) {
    TView v = GridView(5, format);
    // Extended data in the first view makes the cuts also fall inside an area's header and its
    // data, not just inside minutiae.
    v.ext = Area(1, 3, 7);
    Bytes rec = Build(format, THeader(), {v, GridView(3, format)});
    Bytes out;
    ASSERT_EQ(Convert(format, rec, format, &out), QVMX_OK);
    for (size_t n = 0; n < rec.size(); ++n) {
      // The cut record gets memory of its own with n bytes, so a memory checker can notice a
      // parser that reads on into the rest.
      Bytes cut(rec.begin(), rec.begin() + n);
      uint32_t size = 4096;
      Bytes buf(size);
      // Only n bytes are readable; the parser must not look further.
      EXPECT_EQ(qvmx_fmd_convert(format, n ? cut.data() : rec.data(), static_cast<uint32_t>(n), format, buf.data(), &size),
                QVMX_E_BAD_RECORD)
          << "format " << format << " length " << n;
    }
  }
}

TEST_F(Templates, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    uint32_t format;
    std::function<void(Bytes*)> spoil;
  };
  // Views: view 0 has 4 minutiae and one extended data area of 2 bytes; view 1 has 2 minutiae.
  // 378 offsets: header 26, view 0 minutiae at 30, its ext length at 54, area at 56.
  const Case cases[] = {
      {"magic", kAnsi, [](Bytes* r) { (*r)[1] = 'X'; }},
      {"version", kIso, [](Bytes* r) { (*r)[5] = '3'; }},
      {"version 030 of another layout", kAnsi, [](Bytes* r) { (*r)[4] = '0', (*r)[5] = '3'; }},
      {"version lead neither space nor zero", kIso, [](Bytes* r) { (*r)[4] = '1'; }},
      {"declared length beyond the bytes", kIso, [](Bytes* r) { (*r)[11] += 1; }},
      {"declared length inside the header", kAnsi, [](Bytes* r) { (*r)[8] = 0, (*r)[9] = 20; }},
      {"long form too short", kAnsi, [](Bytes* r) { (*r)[8] = 0, (*r)[9] = 0; }},
      {"trailing byte inside the record", kIso,
       [](Bytes* r) {
         r->push_back(0);
         (*r)[11] += 1;
       }},
      {"view count above the views", kAnsi, [](Bytes* r) { (*r)[24] = 3; }},
      {"finger position 11", kAnsi, [](Bytes* r) { (*r)[26] = 11; }},
      {"finger quality 101", kAnsi, [](Bytes* r) { (*r)[28] = 101; }},
      {"minutia count beyond the view", kAnsi, [](Bytes* r) { (*r)[29] = 40; }},
      {"minutia type 3", kAnsi, [](Bytes* r) { (*r)[30] |= 0xC0; }},
      {"x at the width", kAnsi, [](Bytes* r) { (*r)[30] = 0x40 | (kW >> 8), (*r)[31] = kW & 0xFF; }},
      {"y at the height", kIso, [](Bytes* r) { (*r)[30] = kH >> 8, (*r)[31] = kH & 0xFF; }},
      {"minutia quality 101", kIso, [](Bytes* r) { (*r)[33] = 101; }},
      {"extended data beyond the view", kAnsi, [](Bytes* r) { (*r)[55] = 0x40; }},
      {"data area shorter than its header", kAnsi, [](Bytes* r) { (*r)[59] = 3; }},
      {"data area beyond its block", kAnsi, [](Bytes* r) { (*r)[59] = 7; }},
  };
  for (const Case& c : cases) {
    TView v = GridView(4, c.format);
    v.ext = Area(9, 2, 1);
    Bytes rec = Build(c.format, THeader(), {v, GridView(2, c.format)});
    Bytes out;
    ASSERT_EQ(Convert(c.format, rec, c.format, &out), QVMX_OK) << c.what;
    c.spoil(&rec);
    uint32_t size = 4096;
    Bytes buf(size);
    EXPECT_EQ(qvmx_fmd_convert(c.format, rec.data(), static_cast<uint32_t>(rec.size()), c.format, buf.data(), &size),
              QVMX_E_BAD_RECORD)
        << c.what;
    uint32_t score = 7;
    EXPECT_EQ(qvmx_compare(c.format, rec.data(), static_cast<uint32_t>(rec.size()), 0, c.format, out.data(),
                           static_cast<uint32_t>(out.size()), 0, &score),
              QVMX_E_BAD_RECORD)
        << c.what;
    EXPECT_EQ(score, 7u) << c.what;
  }
}

// Records are read by their structure within the bytes given: views may run past a length
// field that counts short (never before it, never past the bytes), and 378 angle codes above
// 179 go on round the circle. The public samples of ../shared/realdata/records: a 378 record
// declaring 340 bytes whose views end at 342, and the 19794-2 record it was made from (both
// with a data area whose length counts its data only); their fields are the .json's.
TEST_F(Templates, RecordsAreReadByTheirStructure) {
  std::vector<uint32_t> off;
  Bytes rec = Build(kIso, THeader(), {GridView(4, kIso), GridView(2, kIso)}, &off);
  Bytes short_length = rec;
  short_length[11] -= 2;
  Bytes out;
  ASSERT_EQ(Convert(kIso, short_length, kIso, &out), QVMX_OK);
  EXPECT_EQ(out, short_length);  // the record as it is, to the end of its views
  EXPECT_EQ(Convert(kIso, Bytes(short_length.begin(), short_length.end() - 1), kIso, &out), QVMX_E_BAD_RECORD);
  // A length that ends before the last view's header: that view is not in the record.
  Bytes before_view = rec;
  before_view[10] = static_cast<uint8_t>((off[1] + 3) >> 8);
  before_view[11] = static_cast<uint8_t>(off[1] + 3);
  EXPECT_EQ(Convert(kIso, before_view, kIso, &out), QVMX_E_BAD_RECORD);
  Bytes ansi = Build(kAnsi, THeader(), {GridView(4, kAnsi)});
  ansi[34] = 180;  // 360 degrees
  ASSERT_EQ(Convert(kAnsi, ansi, kIso, &out), QVMX_OK);
  EXPECT_EQ(out[24 + 4 + 4], 0);  // 0 degrees in 19794-2

  const std::string dir = std::string(QV_REALDATA) + "/records";
  const Bytes ansi_sample = qvtest::ReadWholeFile(dir + "/ansi378v2004-sample.dat");
  const Bytes iso_sample = qvtest::ReadWholeFile(dir + "/iso19794p2v2005-sample.dat");
  const std::string text = [&] {
    const Bytes j = qvtest::ReadWholeFile(dir + "/iso19794p2v2005-sample.json");
    return std::string(j.begin(), j.end());
  }();
  if (ansi_sample.empty() || iso_sample.empty() || text.empty()) GTEST_SKIP() << dir << " is absent";
  qvtest::Json json;
  size_t error_at = 0;
  ASSERT_TRUE(qvtest::JsonReader::Read(text, &json, &error_at)) << error_at;
  const qvtest::Json& prints = *json.Get("fingerprints");
  struct Sample {
    uint32_t format;
    const Bytes* bytes;
    uint32_t header;
  };
  for (const Sample& s : {Sample{kAnsi, &ansi_sample, 26}, Sample{kIso, &iso_sample, 24}}) {
    SCOPED_TRACE(s.format);
    qvmx_fmd_record_params rp{};
    ASSERT_EQ(qvmx_get_fmd_record_params(s.format, s.bytes->data(), &rp), 0);
    EXPECT_EQ(rp.width, json.Get("width")->number);
    EXPECT_EQ(rp.height, json.Get("height")->number);
    EXPECT_EQ(rp.resolution, json.Get("resolutionX")->number);
    EXPECT_EQ(rp.capture_equipment_id, json.Get("sensorId")->number);
    ASSERT_EQ(rp.view_count, prints.items.size());
    uint32_t at = s.header;
    for (uint32_t i = 0; i < rp.view_count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(qvmx_get_fmd_view_offset(s.format, s.bytes->data(), i), at);
      qvmx_fmd_view_params vp{};
      ASSERT_EQ(qvmx_get_fmd_view_params(s.bytes->data() + at, &vp), 0);
      const qvtest::Json& f = prints.items[i];
      EXPECT_EQ(vp.view_number, f.Get("view")->number);
      EXPECT_EQ(vp.quality, f.Get("quality")->number);
      EXPECT_EQ(vp.minutia_cnt, f.Get("minutiae")->items.size());
      EXPECT_EQ(vp.finger_position, i == 0 ? 7u : 2u) << f.Get("position")->text;  // left, right index
      at = static_cast<uint32_t>(vp.ext_block - s.bytes->data()) + vp.ext_block_length;
    }
    EXPECT_EQ(at, s.bytes->size());  // the views end where the bytes do
  }
  // Each converts into the other format; the 19794-2 sample goes to 378 and back with its
  // header, views and minutiae as they were but the angles (378 keeps 2 degrees a code).
  Bytes iso, back;
  ASSERT_EQ(Convert(kAnsi, ansi_sample, kIso, &iso), QVMX_OK);
  EXPECT_EQ(iso.size(), iso_sample.size());
  ASSERT_EQ(Convert(kIso, iso_sample, kAnsi, &out), QVMX_OK);
  EXPECT_EQ(out.size(), ansi_sample.size());
  ASSERT_EQ(Convert(kAnsi, out, kIso, &back), QVMX_OK);
  ASSERT_EQ(back.size(), iso_sample.size());
  size_t differ = 0, angle = 0;
  for (uint32_t at = 24, i = 0; i < 2; ++i) {
    const uint32_t count = iso_sample[at + 3];
    for (uint32_t m = 0; m < count; ++m) {
      const uint32_t p = at + 4 + 6 * m;
      differ += memcmp(&back[p], &iso_sample[p], 4) != 0 || back[p + 5] != iso_sample[p + 5];
      angle += abs(back[p + 4] - iso_sample[p + 4]) > 1;
    }
    at += 4 + 6 * count + 2 + (iso_sample[at + 4 + 6 * count] << 8 | iso_sample[at + 5 + 6 * count]);
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(angle, 0u);  // within one code
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 24), Bytes(iso_sample.begin(), iso_sample.begin() + 24));
}

// ---- Conversion.

TEST_F(Templates, AnsiToIsoAndBackKeepsMinutiaeExactly) {
  THeader hd;
  hd.cbeff = 0xCAFE0001;
  hd.comp = 1;
  hd.id = 0x123;
  std::vector<TView> views = {GridView(60, kAnsi, 3), GridView(25, kAnsi, 4)};
  views[0].ext = Area(2, 10, 0x33);
  // These codes survive the trip because a 19794-2 step (about 1.41 degrees) is finer than the 2
  // degrees of 378: rounding is off by at most 0.7 degrees, less than half a 378 step. Code 177
  // becomes 252 (251.7 rounded), and 252 * 180 / 256 = 177.2 gives 177 again.
  for (int a = 0; a < 60; ++a) views[0].m[a].angle = static_cast<uint8_t>(a * 3);  // 0..177
  Bytes ansi = Build(kAnsi, hd, views);
  Bytes iso, back;
  ASSERT_EQ(Convert(kAnsi, ansi, kIso, &iso), QVMX_OK);
  // The 19794-2 record: no product id, a 4-byte length, the same views with angles in
  // 360/256-degree units.
  hd.cbeff = 0;
  // The expected record is built from converted copies of the views, so the library's output is
  // compared with all bytes of an independent record, extended data included.
  std::vector<TView> iso_views = views;
  for (TView& v : iso_views)
    for (TMinutia& m : v.m) m.angle = static_cast<uint8_t>(lround(m.angle * 256.0 / 180.0) % 256);
  EXPECT_EQ(iso, Build(kIso, hd, iso_views));
  ASSERT_EQ(Convert(kIso, iso, kAnsi, &back), QVMX_OK);
  EXPECT_EQ(back, Build(kAnsi, hd, views));  // product id gone, all else as it was
}

// Records as other encoders write them: the version with a leading zero, the 378 long length
// form on a short record, views without minutiae, several fingers and views, extended data
// (ridge counts, cores and deltas, a vendor's area). Each is read as it is, and converting
// it to the other format and back keeps every minutia and every data area.
TEST_F(Templates, RecordsFromOtherEncodersReadAndConvertWhole) {
  struct Case {
    const char* what;
    uint32_t format;
    char version_lead;
    bool long_length;
    std::vector<TView> views;
  };
  // Fingers 1 and 6 with views 0 and 1 each. They mix a view with one minutia, one with none, one
  // data area and two areas in a row, so each way of stepping over a view is used.
  auto fingers = [](uint32_t format) {
    std::vector<TView> v = {GridView(30, format, 1), GridView(0, format, 1), GridView(12, format, 6),
                            GridView(1, format, 6)};
    v[1].vn = 1;
    v[3].vn = 1;
    v[3].imp = 8;  // a swipe
    v[0].ext = Area(0x0001, 9, 0x11);  // ridge counts
    Bytes core_delta = Area(0x0002, 8, 0x22), vendor = Area(0x0103, 3, 0x33);
    v[2].ext = core_delta;
    v[2].ext.insert(v[2].ext.end(), vendor.begin(), vendor.end());
    return v;
  };
  const Case cases[] = {
      {"19794-2, version 020", kIso, '0', false, {GridView(20, kIso)}},
      {"378, version 020", kAnsi, '0', false, {GridView(20, kAnsi)}},
      {"378, long length form on a short record", kAnsi, ' ', true, {GridView(20, kAnsi)}},
      {"378, version 020 and long length form", kAnsi, '0', true, fingers(kAnsi)},
      {"378, one view without minutiae", kAnsi, ' ', false, {GridView(0, kAnsi)}},
      {"19794-2, one view without minutiae", kIso, ' ', false, {GridView(0, kIso)}},
      {"378, no views", kAnsi, ' ', false, {}},
      {"378, two fingers of two views with extended data", kAnsi, ' ', false, fingers(kAnsi)},
      {"19794-2, two fingers of two views with extended data", kIso, '0', false, fingers(kIso)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since the angles are changed for 19794-2 cases: the codes 0, 64, 128 and 192 become
    // 0, 45, 90 and 135 in 378 and return unchanged.
    std::vector<TView> views = c.views;
    // 19794-2 angles that 378's 2-degree unit holds exactly, so the round trip is exact
    // (the nearest-unit mapping of the others has its own test).
    if (c.format == kIso)
      for (TView& v : views)
        for (size_t i = 0; i < v.m.size(); ++i) v.m[i].angle = static_cast<uint8_t>(64 * (i % 4));
    THeader hd;
    hd.cbeff = c.format == kAnsi ? 0x00330007u : 0;
    hd.version_lead = c.version_lead;
    hd.long_length = c.long_length;
    const Bytes rec = Build(c.format, hd, views);

    qvmx_fmd_record_params rp{};
    ASSERT_EQ(qvmx_get_fmd_record_params(c.format, rec.data(), &rp), QVMX_OK);
    EXPECT_EQ(rp.reserved, rec.size());
    EXPECT_EQ(rp.view_count, views.size());
    for (uint32_t i = 0; i < views.size(); ++i) {
      uint32_t off = qvmx_get_fmd_view_offset(c.format, rec.data(), i);
      ASSERT_NE(off, 0u) << "view " << i;
      qvmx_fmd_view_params vp{};
      ASSERT_EQ(qvmx_get_fmd_view_params(rec.data() + off, &vp), QVMX_OK);
      EXPECT_EQ(vp.minutia_cnt, views[i].m.size());
      // Skips the block's two length bytes and compares just the data areas. For a view without
      // extended data both sides are empty.
      EXPECT_EQ(Bytes(vp.ext_block + 2, vp.ext_block + vp.ext_block_length), views[i].ext);
    }

    const uint32_t other = c.format == kAnsi ? kIso : kAnsi;
    Bytes converted, back;
    ASSERT_EQ(Convert(c.format, rec, other, &converted), QVMX_OK);
    ASSERT_EQ(Convert(other, converted, c.format, &back), QVMX_OK);
    // Written back in this library's own spelling: the short length when it fits, no product
    // id (19794-2 has none); every view, minutia and data area as it was.
    THeader written = hd;
    written.version_lead = ' ';
    written.long_length = false;
    written.cbeff = 0;
    EXPECT_EQ(back, Build(c.format, written, views));

    uint32_t score = 0;
    // Compares view 0 of the original with view 0 of its conversion. A record without views has no
    // view 0, hence QVMX_E_NO_VIEW, while a view that exists but is empty compares successfully
    // with score 0.
    EXPECT_EQ(qvmx_compare(c.format, rec.data(), static_cast<uint32_t>(rec.size()), 0, other, converted.data(),
                           static_cast<uint32_t>(converted.size()), 0, &score),
              views.empty() ? QVMX_E_NO_VIEW : QVMX_OK);
    if (!views.empty() && views[0].m.empty()) EXPECT_EQ(score, 0u);
  }
}

TEST_F(Templates, IsoAnglesMapToTheNearestAnsiUnit) {
  // The expected values are code * 180 / 256 rounded to nearest: 3 gives 2.11 and so 2, 200 gives
  // 140.6 and so 141. The top code 255 gives 179.3, so the result stays below the 180 that 378
  // does not allow.
  struct Case {
    uint8_t iso, ansi;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {64, 45}, {128, 90}, {200, 141}, {254, 179}, {255, 179}};
  TView v;
  for (const Case& c : cases) v.m.push_back(TMinutia{1, 10, 10, c.iso, 50});
  Bytes iso = Build(kIso, THeader(), {v}), ansi;
  ASSERT_EQ(Convert(kIso, iso, kAnsi, &ansi), QVMX_OK);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(ansi[26 + 4 + 6 * i + 4], cases[i].ansi) << "iso code " << int(cases[i].iso);
}

TEST_F(Templates, ConversionStatuses) {
  Bytes rec = Build(kAnsi, THeader(), {GridView(10, kAnsi)});
  uint32_t size = 0;
  EXPECT_EQ(qvmx_fmd_convert(kAnsi, rec.data(), static_cast<uint32_t>(rec.size()), kIso, nullptr, nullptr),
            QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(qvmx_fmd_convert(kAnsi, rec.data(), static_cast<uint32_t>(rec.size()), QVMX_FID_ANSI_381, nullptr, &size),
            QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_fmd_convert(0x12345678, rec.data(), static_cast<uint32_t>(rec.size()), kIso, nullptr, &size),
            QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_fmd_convert(kAnsi, nullptr, 100, kIso, nullptr, &size), QVMX_E_INVALID_PARAMETER);
  // Same format: a copy of the record itself, also when the buffer holds more behind it.
  Bytes padded = rec;
  // The copy must end at the length the record declares, not at the length passed in, so the five
  // extra bytes have to disappear.
  padded.insert(padded.end(), 5, 0x99);
  Bytes copy;
  ASSERT_EQ(Convert(kAnsi, padded, kAnsi, &copy), QVMX_OK);
  EXPECT_EQ(copy, rec);
}

// Two-call protocol of every function that delivers a template.
TEST_F(Templates, TwoCallProtocol) {
  const Bytes img = fingersynth::Generate(21, 0, kW, kH);
  const Bytes& t1 = Template(21, 0);
  struct Case {
    const char* what;
    // Runs once before the four calls of a case. Enrollment needs it because creating the template
    // does not consume the enrollment: the same one is asked for its size, with a short buffer and
    // twice for real.
    std::function<void()> prepare;
    std::function<int32_t(uint8_t*, uint32_t*)> call;
  } cases[] = {
      {"create_fmd_from_raw", [] {},
       [&](uint8_t* b, uint32_t* s) {
         Bytes copy = img;
         return qvmx_create_fmd_from_raw(copy.data(), static_cast<uint32_t>(copy.size()), kW, kH, 500, 1, 0, kAnsi, b, s);
       }},
      {"fmd_convert", [] {},
       [&](uint8_t* b, uint32_t* s) {
         return qvmx_fmd_convert(kAnsi, t1.data(), static_cast<uint32_t>(t1.size()), kIso, b, s);
       }},
      {"create_enrollment_fmd",
       [] {
         ASSERT_EQ(qvmx_start_enrollment(2), QVMX_OK);
         for (int k = 0; k < 2; ++k)
           ASSERT_EQ(qvmx_add_to_enrollment(kAnsi, Template(21, k).data(), static_cast<uint32_t>(Template(21, k).size()), 0),
                     QVMX_OK);
       },
       [](uint8_t* b, uint32_t* s) { return qvmx_create_enrollment_fmd(b, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    uint32_t need = 0;
    ASSERT_EQ(c.call(nullptr, &need), QVMX_MORE_DATA);
    ASSERT_GT(need, 26u);
    Bytes small(need - 1, 0xEE);
    uint32_t size = need - 1;
    EXPECT_EQ(c.call(small.data(), &size), QVMX_MORE_DATA);
    EXPECT_EQ(size, need);
    EXPECT_EQ(small, Bytes(need - 1, 0xEE));  // nothing written into a short buffer
    // Both buffers have ten bytes more than needed, filled with a marker. Comparing them whole
    // also shows that neither call wrote a different tail behind the record.
    Bytes a(need + 10, 0xEE), b(need + 10, 0xEE);
    size = need + 10;
    ASSERT_EQ(c.call(a.data(), &size), QVMX_OK);
    EXPECT_EQ(size, need);
    EXPECT_EQ(a[need], 0xEE);
    // This time the size passed is exactly the size needed, the smallest buffer that has to be
    // accepted.
    size = need;
    ASSERT_EQ(c.call(b.data(), &size), QVMX_OK);
    EXPECT_EQ(a, b);  // both calls give the same record
    // Closes the enrollment opened by prepare; for the other cases nothing is open and the call
    // does nothing harmful.
    qvmx_finish_enrollment();
  }
}

// ---- Extraction.

TEST_F(Templates, ExtractionIsDeterministicAndWritesTheHeader) {
  const Bytes img = fingersynth::Generate(4, 2, kW, kH);
  Bytes a, b;
  ASSERT_EQ(ExtractRaw(img, kW, kH, kAnsi, &a, 7, 1), QVMX_OK);
  ASSERT_EQ(ExtractRaw(img, kW, kH, kAnsi, &b, 7, 1), QVMX_OK);
  EXPECT_EQ(a, b);
  qvmx_fmd_record_params rp;
  memset(&rp, 0, sizeof rp);
  ASSERT_EQ(qvmx_get_fmd_record_params(kAnsi, a.data(), &rp), QVMX_OK);
  EXPECT_EQ(rp.reserved, a.size());
  EXPECT_EQ(rp.cbeff_id, 0x51560001u);
  EXPECT_EQ(rp.width, kW);
  EXPECT_EQ(rp.height, kH);
  EXPECT_EQ(rp.resolution, 197u);  // 500 ppi in pixels per centimetre
  EXPECT_EQ(rp.view_count, 1u);
  qvmx_fmd_view_params vp;
  ASSERT_EQ(qvmx_get_fmd_view_params(a.data() + qvmx_get_fmd_view_offset(kAnsi, a.data(), 0), &vp), QVMX_OK);
  EXPECT_EQ(vp.finger_position, 7u);
  EXPECT_EQ(vp.impression_type, 1u);
  EXPECT_EQ(vp.ext_block_length, 2u);
  EXPECT_GE(vp.minutia_cnt, 8u);
  EXPECT_GT(vp.quality, 50u);
  EXPECT_LE(vp.quality, 100u);
  // Short header, 4 bytes of view header, 6 for each minutia and the 2-byte length of an empty
  // extended block. With 40 minutiae that is 26 + 4 + 240 + 2 = 272.
  EXPECT_EQ(a.size(), 26u + 4 + 6 * vp.minutia_cnt + 2);
  // The 19794-2 record of the same image has the same minutiae.
  Bytes iso, iso_as_ansi;
  ASSERT_EQ(ExtractRaw(img, kW, kH, kIso, &iso, 7, 1), QVMX_OK);
  EXPECT_EQ(Compare(a, iso, kAnsi, kIso), 1000u);
}

// From an image record the template is the one the raw image gives, with the record's view
// number; a plain multi-finger view (position 13) has no single finger to name, so its view
// says 0, unknown.
TEST_F(Templates, ImageRecordViewsExtractLikeRawImages) {
  const Bytes img = fingersynth::Generate(9, 0, kW, kH);
  Bytes raw_fmd;
  // Extracted with finger position 0, because that is what both image records should end up with:
  // position 0 as it stands and position 13 replaced.
  ASSERT_EQ(ExtractRaw(img, kW, kH, kIso, &raw_fmd, 0, 0), QVMX_OK);
  for (uint32_t fp : {0u, 13u}) {
    uint32_t size = 0;
    ASSERT_EQ(qvmx_raw_convert(img.data(), kW * kH, kW, kH, 500, fp, 0, QVMX_FID_ANSI_381, 0, 0, nullptr, &size),
              QVMX_MORE_DATA);
    Bytes fid(size);
    ASSERT_EQ(qvmx_raw_convert(img.data(), kW * kH, kW, kH, 500, fp, 0, QVMX_FID_ANSI_381, 0, 0, fid.data(), &size),
              QVMX_OK);
    Bytes fmd(1562);
    uint32_t fmd_size = 1562;
    ASSERT_EQ(qvmx_create_fmd_from_fid(QVMX_FID_ANSI_381, fid.data(), size, kIso, fmd.data(), &fmd_size), QVMX_OK)
        << "finger position " << fp;
    fmd.resize(fmd_size);
    ASSERT_EQ(fmd.size(), raw_fmd.size());
    // In 19794-2 the view starts at byte 24, so 25 holds view number and impression type, four
    // bits each. The raw template has view number 0 there; once this byte is made equal, the rest
    // must match exactly, including the finger position at 24.
    EXPECT_EQ(fmd[25], 0x10);  // the record's view 1, impression type 0
    fmd[25] = raw_fmd[25];
    EXPECT_EQ(fmd, raw_fmd) << "finger position " << fp;
  }
}

// Extracted minutiae are where the generator put them (within 8 px), and few are invented.
TEST_F(Templates, ExtractedMinutiaeLieOnTheFingersOwn) {
  for (uint64_t f : {1, 2, 3, 4, 5, 6}) {
    const Bytes& t = Template(f, 1);
    auto truth = fingersynth::MinutiaPositions(f, 1, kW, kH, fingersynth::Options(), 0);
    auto inner = fingersynth::MinutiaPositions(f, 1, kW, kH, fingersynth::Options(), 24);
    // Byte 29 is the minutia count of the first view in a 378 record with the short header. The
    // first minutia follows at 30, with x at +0, y at +2, angle at +4 and quality at +5.
    size_t n = t[29], near_truth = 0, found = 0;
    for (size_t i = 0; i < n; ++i) {
      double x = Get16(t, 30 + 6 * i) & 0x3FFF, y = Get16(t, 32 + 6 * i) & 0x3FFF;
      for (const auto& p : truth)
        if (hypot(p.x - x, p.y - y) < 8) {
          ++near_truth;
          break;
        }
    }
    for (const auto& p : inner)
      for (size_t i = 0; i < n; ++i)
        if (hypot(p.x - (Get16(t, 30 + 6 * i) & 0x3FFF), p.y - (Get16(t, 32 + 6 * i) & 0x3FFF)) < 8) {
          ++found;
          break;
        }
    // Both checks ask for at least 80 percent, written as products to stay in whole numbers: of 40
    // extracted minutiae 32 must be near a real one. The first limits invented minutiae, the
    // second missed ones.
    EXPECT_GE(near_truth * 10, n * 8) << "finger " << f << ": " << near_truth << " of " << n << " extracted are real";
    EXPECT_GE(found * 10, inner.size() * 8) << "finger " << f << ": found " << found << " of " << inner.size();
  }
}

// Straight ridges (period 10 px) turned by `turn` degrees, with minutiae planted by the
// phase model: each adds a turn of phase around its point, so on one side of it there is
// one ridge more than on the other, and that extra ridge (or valley) ends at the point.
// Each point is nudged across the ridges until a ridge lies ahead of it on the extra side:
// in the positive image a ridge ending whose ridge runs that way, in the negative one a
// bifurcation whose branches do. Either way the minutia points to the extra side.
struct PlantedMinutia {
  double x, y, angle;  // image pixels; degrees counter-clockwise, y up
};
Bytes PhaseMinutiae(double turn, bool negative, std::vector<PlantedMinutia>* planted) {
  constexpr int kSide = 320;
  constexpr double kPeriod = 10;
  const double t = turn * M_PI / 180, c = cos(t), s = sin(t);
  struct Point {
    double u, v;  // along and across the ridges, from the centre, v up
    int sign;     // +1: the extra ridge lies at larger u
  };
  std::vector<Point> pts;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) pts.push_back(Point{-75.0 + 50 * i, -50.0 + 50 * j + 7 * i, (i + j) % 2 ? 1 : -1});
  auto phase = [&](double u, double v, int skip) {
    double p = 2 * M_PI * v / kPeriod;
    for (int k = 0; k < static_cast<int>(pts.size()); ++k)
      if (k != skip) p += pts[k].sign * atan2(v - pts[k].v, u - pts[k].u);
    return p;
  };
  for (int round = 0; round < 20; ++round)
    for (int k = 0; k < static_cast<int>(pts.size()); ++k) {
      // Ahead on the extra side the phase must be pi (a ridge's middle).
      double ahead = phase(pts[k].u, pts[k].v, k) + (pts[k].sign > 0 ? 0 : -M_PI);
      double off = remainder(M_PI - ahead, 2 * M_PI);
      pts[k].v += off * kPeriod / (2 * M_PI);
    }
  planted->clear();
  for (const Point& p : pts)
    planted->push_back(PlantedMinutia{kSide / 2 + p.u * c - p.v * s, kSide / 2 - (p.u * s + p.v * c),
                                      fmod(turn + (p.sign > 0 ? 0 : 180) + 360, 360)});
  Bytes img(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double dx = x - kSide / 2, dy = kSide / 2 - y;
      double dark = (1 - cos(phase(dx * c + dy * s, -dx * s + dy * c, -1))) / 2;
      if (negative) dark = 1 - dark;
      img[y * kSide + x] = static_cast<uint8_t>(lround(210 - 170 * dark));
    }
  return img;
}

TEST_F(Templates, MinutiaDirectionsFollowTheRidgeFlowInBothFormats) {
  constexpr uint32_t kSide = 320;
  for (double turn : {0.0, 90.0, 35.0, 200.0}) {
    for (bool negative : {false, true}) {
      std::vector<PlantedMinutia> planted;
      const Bytes img = PhaseMinutiae(turn, negative, &planted);
      for (uint32_t format : {kAnsi, kIso}) {
        SCOPED_TRACE(testing::Message() << "ridges at " << turn << " degrees, " << (negative ? "negative" : "positive")
                                        << ", format " << (format == kAnsi ? "378" : "19794-2"));
        Bytes t;
        ASSERT_EQ(ExtractRaw(img, kSide, kSide, format, &t), QVMX_OK);
        const size_t head = format == kAnsi ? 26 : 24, n = t[head + 3];
        size_t found = 0;
        for (const PlantedMinutia& p : planted) {
          for (size_t i = 0; i < n; ++i) {
            const size_t at = head + 4 + 6 * i;
            double x = Get16(t, at) & 0x3FFF, y = Get16(t, at + 2) & 0x3FFF;
            if (hypot(x - p.x, y - p.y) > 6) continue;
            ++found;
            EXPECT_EQ(t[at] >> 6, negative ? 2 : 1) << "kind at " << p.x << "," << p.y;
            double angle = format == kAnsi ? 2.0 * t[at + 4] : t[at + 4] * 360.0 / 256;
            double off = fabs(fmod(angle - p.angle + 540, 360) - 180);
            EXPECT_LT(off, 20) << "at " << p.x << "," << p.y << ": " << angle << " degrees, expected " << p.angle;
            break;
          }
        }
        EXPECT_GE(found + 1, planted.size()) << "planted minutiae found: " << found;
      }
    }
  }
}

// Flaws that are no minutiae, put between the planted minutiae of horizontal ridges: a
// ridge broken across a gap, a bridge across a valley, a speck in a valley, a hole in a
// ridge. None leaves a minutia near it, and the planted ones are still found.
TEST_F(Templates, RidgeFlawsLeaveNoMinutiae) {
  constexpr uint32_t kSide = 320;
  std::vector<PlantedMinutia> planted;
  Bytes img = PhaseMinutiae(0, false, &planted);
  auto px = [&](int x, int y) -> uint8_t& { return img[y * kSide + x]; };
  // The row of the darkest (ridge) or brightest (valley) pixel within 5 rows of y.
  auto centre = [&](int x, int y, bool ridge) {
    int best = y;
    for (int yy = y - 5; yy <= y + 5; ++yy)
      if (ridge ? px(x, yy) < px(x, best) : px(x, yy) > px(x, best)) best = yy;
    return best;
  };
  struct Flaw {
    const char* what;
    int x, y;
    bool on_ridge;
    int half_w, half_h;  // the rectangle painted, about the centre found
    uint8_t grey;
  } flaws[] = {
      {"ridge broken over 15 px", 110, 135, true, 7, 4, 210},
      {"bridge across a valley", 160, 135, false, 2, 5, 40},
      {"speck in a valley", 210, 135, false, 3, 2, 40},
      {"hole in a ridge", 110, 185, true, 3, 1, 210},
      {"ridge broken over 11 px", 160, 185, true, 5, 4, 210},
      {"bridge across a valley", 210, 185, false, 2, 5, 40},
  };
  for (Flaw& f : flaws) {
    f.y = centre(f.x, f.y, f.on_ridge);
    for (int y = f.y - f.half_h; y <= f.y + f.half_h; ++y)
      for (int x = f.x - f.half_w; x <= f.x + f.half_w; ++x) px(x, y) = f.grey;
  }
  Bytes t;
  ASSERT_EQ(ExtractRaw(img, kSide, kSide, kAnsi, &t), QVMX_OK);
  const size_t n = t[29];
  auto near = [&](double x, double y, double r) {
    for (size_t i = 0; i < n; ++i)
      if (hypot((Get16(t, 30 + 6 * i) & 0x3FFF) - x, (Get16(t, 32 + 6 * i) & 0x3FFF) - y) <= r) return true;
    return false;
  };
  for (const Flaw& f : flaws) EXPECT_FALSE(near(f.x, f.y, 9)) << f.what << " at " << f.x << "," << f.y;
  size_t found = 0;
  for (const PlantedMinutia& p : planted) found += near(p.x, p.y, 6);
  EXPECT_GE(found + 1, planted.size()) << "planted minutiae found: " << found;
}

// The extractor works at the finger's scale, not the sensor's pixels: an impression
// halved to 250 ppi or enlarged to a finer resolution, and said to be at it, gives the same
// minutiae at the moved positions.
TEST_F(Templates, MinutiaeStayOnTheFingerAtEveryResolution) {
  const Bytes img = fingersynth::Generate(12, 0, kW, kH);
  Bytes base;
  ASSERT_EQ(ExtractRaw(img, kW, kH, kAnsi, &base), QVMX_OK);
  const size_t n = base[29];
  for (uint32_t ppi : {250u, 569u, 750u, 1000u}) {
    SCOPED_TRACE(testing::Message() << ppi << " ppi");
    const double k = ppi / 500.0;
    const uint32_t w = static_cast<uint32_t>(lround(kW * k)), h = static_cast<uint32_t>(lround(kH * k));
    Bytes big(w * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        if (k < 1) {  // halved: the mean of each 2 x 2
          big[y * w + x] = static_cast<uint8_t>((img[2 * y * kW + 2 * x] + img[2 * y * kW + 2 * x + 1] +
                                                 img[(2 * y + 1) * kW + 2 * x] + img[(2 * y + 1) * kW + 2 * x + 1] + 2) / 4);
          continue;
        }
        // Enlarged: bilinear.
        double sx = std::min((x + 0.5) / k - 0.5, kW - 1.001), sy = std::min((y + 0.5) / k - 0.5, kH - 1.001);
        sx = std::max(sx, 0.0), sy = std::max(sy, 0.0);
        int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        double ax = sx - x0, ay = sy - y0;
        auto p = [&](int xx, int yy) { return static_cast<double>(img[yy * kW + xx]); };
        big[y * w + x] = static_cast<uint8_t>(lround((1 - ay) * ((1 - ax) * p(x0, y0) + ax * p(x0 + 1, y0)) +
                                                     ay * ((1 - ax) * p(x0, y0 + 1) + ax * p(x0 + 1, y0 + 1))));
      }
    Bytes t(4000);
    uint32_t size = static_cast<uint32_t>(t.size());
    ASSERT_EQ(qvmx_create_fmd_from_raw(big.data(), w * h, w, h, ppi, 1, 0, kAnsi, t.data(), &size), QVMX_OK);
    const size_t m = t[29];
    EXPECT_EQ(Get16(t, 20), static_cast<uint32_t>(lround(ppi / 2.54)));  // pixels per centimetre
    size_t matched = 0;
    for (size_t i = 0; i < n; ++i) {
      double x = (Get16(base, 30 + 6 * i) & 0x3FFF) * k, y = (Get16(base, 32 + 6 * i) & 0x3FFF) * k;
      for (size_t j = 0; j < m; ++j)
        if (hypot((Get16(t, 30 + 6 * j) & 0x3FFF) - x, (Get16(t, 32 + 6 * j) & 0x3FFF) - y) < 5 * k) {
          ++matched;
          break;
        }
    }
    EXPECT_GE(matched * 10, n * 8) << matched << " of " << n << " found again";
    EXPECT_LE(m * 10, n * 12) << m << " minutiae, " << n << " at 500 ppi";
  }
}

TEST_F(Templates, ExtractionRefusesBadInput) {
  // The wide image really has 2049 * 64 bytes, so the length agrees with the dimensions and the
  // width is what gets it refused.
  Bytes img = fingersynth::Generate(1, 0, kW, kH), wide(2049 * 64, 128);
  Bytes buf(1562);
  struct Case {
    const char* what;
    uint8_t* image;
    uint32_t length, w, h, res, fp, imp, format;
    bool size_ptr;
    int32_t status;
  } cases[] = {
      {"no size pointer", img.data(), kW * kH, kW, kH, 500, 1, 0, kAnsi, false, QVMX_E_INVALID_PARAMETER},
      {"image format code", img.data(), kW * kH, kW, kH, 500, 1, 0, QVMX_FID_ISO_19794_4, true, QVMX_E_NOT_SUPPORTED},
      {"null image", nullptr, kW * kH, kW, kH, 500, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"length not width * height", img.data(), kW * kH - 1, kW, kH, 500, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"width * height wraps 32 bits", img.data(), 0, 65536, 65536, 500, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"too narrow", img.data(), 10 * kH, 10, kH, 500, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"too wide", wide.data(), 2049 * 64, 2049, 64, 500, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"resolution 0", img.data(), kW * kH, kW, kH, 0, 1, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"finger position 11", img.data(), kW * kH, kW, kH, 500, 11, 0, kAnsi, true, QVMX_E_INVALID_PARAMETER},
      {"impression type 16", img.data(), kW * kH, kW, kH, 500, 1, 16, kAnsi, true, QVMX_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    uint32_t size = 1562;
    EXPECT_EQ(qvmx_create_fmd_from_raw(c.image, c.length, c.w, c.h, c.res, c.fp, c.imp, c.format, buf.data(),
                                       c.size_ptr ? &size : nullptr),
              c.status)
        << c.what;
  }
  // Nothing to find: a flat image and one with far too little finger.
  Bytes flat(kW * kH, 200), speck(kW * kH, 220);
  for (uint32_t y = 180; y < 220; ++y)
    for (uint32_t x = 140; x < 180; ++x) speck[y * kW + x] = (x / 4) % 2 ? 40 : 220;
  Bytes out;
  EXPECT_EQ(ExtractRaw(flat, kW, kH, kAnsi, &out), QVMX_E_NO_MINUTIAE);
  EXPECT_EQ(ExtractRaw(speck, kW, kH, kAnsi, &out), QVMX_E_NO_MINUTIAE);
}

// Whatever the image, one view fits the 1562 bytes the module gives it.
TEST_F(Templates, NoisyImagesStayWithinTheViewCapacity) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Bytes img(500 * 500);
    uint32_t s = seed;
    // Pseudo-random pixels from the top eight bits of a linear congruential generator. Unsigned
    // arithmetic wraps by definition, so each seed gives the same image on every platform.
    for (auto& p : img) p = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    fingersynth::Options o;
    o.noise = 60.0 * seed;
    for (const Bytes& in : {img, fingersynth::Generate(seed, 0, 500, 500, o)}) {
      Bytes out;
      int32_t st = ExtractRaw(in, 500, 500, kAnsi, &out);
      // Either outcome is fine for noise; what matters is that a template, if there is one, fits.
      // The limit of 100 minutiae tested below means at most 26 + 4 + 600 + 2 = 632 bytes.
      ASSERT_TRUE(st == QVMX_OK || st == QVMX_E_NO_MINUTIAE) << st;
      if (st == QVMX_OK) {
        EXPECT_LE(out.size(), 1562u);
        EXPECT_LE(out[29], 100u);
      }
    }
  }
}

TEST_F(Templates, EngineChoice) {
  EXPECT_EQ(qvmx_select_engine(nullptr, 2), QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_select_engine(nullptr, 0xFFFFFFFF), QVMX_E_NOT_SUPPORTED);
  // Minutiae are summed over four fingers, so the comparison of the engines does not hang on a
  // single image where both might find the same number.
  size_t plain = 0, strict = 0;
  std::vector<Bytes> strict_templates;
  for (uint64_t f = 30; f < 34; ++f) {
    Bytes img = fingersynth::Generate(f, 0, kW, kH), t;
    ASSERT_EQ(qvmx_select_engine(nullptr, 0), QVMX_OK);
    ASSERT_EQ(ExtractRaw(img, kW, kH, kAnsi, &t), QVMX_OK);
    plain += t[29];
    ASSERT_EQ(qvmx_select_engine(nullptr, 1), QVMX_OK);
    EXPECT_EQ(qvmx_select_engine(nullptr, 5), QVMX_E_NOT_SUPPORTED);  // refused: engine 1 stays
    ASSERT_EQ(ExtractRaw(img, kW, kH, kAnsi, &t), QVMX_OK);
    strict += t[29];
    strict_templates.push_back(t);
  }
  EXPECT_LT(strict, plain);
  // Strict templates still match their own finger and not others.
  ASSERT_EQ(qvmx_select_engine(nullptr, 1), QVMX_OK);
  Bytes again;
  ASSERT_EQ(ExtractRaw(fingersynth::Generate(30, 1, kW, kH), kW, kH, kAnsi, &again), QVMX_OK);
  // Entry 0 is finger 30, the finger of the new impression, and entry 1 is finger 31. The genuine
  // score has to be more than twice the other.
  EXPECT_GT(Compare(strict_templates[0], again), 2 * Compare(strict_templates[1], again));
}

// ---- Comparison.

TEST_F(Templates, SameFingerScoresWellAboveOtherFingers) {
  // 14 fingers give 28 genuine scores, two for each finger, and 14 * 13 = 182 impostor scores. The
  // checks use the lowest genuine and the highest impostor score, so a single bad pair fails the
  // test.
  std::vector<uint32_t> genuine, impostor;
  const uint64_t first = 40, fingers = 14;
  for (uint64_t f = first; f < first + fingers; ++f) {
    genuine.push_back(Compare(Template(f, 0), Template(f, 1)));
    genuine.push_back(Compare(Template(f, 2), Template(f, 0)));
    for (uint64_t g = first; g < first + fingers; ++g)
      if (g != f) impostor.push_back(Compare(Template(f, 0), Template(g, 1)));
  }
  uint32_t min_genuine = *std::min_element(genuine.begin(), genuine.end());
  uint32_t max_impostor = *std::max_element(impostor.begin(), impostor.end());
  EXPECT_GT(min_genuine, max_impostor + 100) << "genuine min " << min_genuine << ", impostor max " << max_impostor;
  EXPECT_GE(min_genuine, kThreshold + 50);  // above the documented identification threshold...
  EXPECT_LT(max_impostor, kThreshold);       // ...which impostors stay under
  for (uint32_t s : genuine) EXPECT_LE(s, 1000u);
  EXPECT_EQ(Compare(Template(first, 0), Template(first, 0)), 1000u);
}

// The template moved rigidly (turned about a point, shifted) is still the same finger.
TEST_F(Templates, ScoresTolerateRotationAndShift) {
  const Bytes& t = Template(3, 0);
  size_t n = t[29];
  for (double deg : {-45.0, -20.0, 0.0, 15.0, 35.0, 180.0}) {
    for (double shift : {0.0, 30.0}) {
      SCOPED_TRACE(testing::Message() << deg << " degrees, shift " << shift);
      double a = deg * M_PI / 180, c = cos(a), s = sin(a);
      TView v;
      for (size_t i = 0; i < n; ++i) {
        // Positions are taken relative to the image centre (160, 200), so the turn keeps most of
        // the finger inside the frame. The centre is added back after the turn, together with the
        // shift.
        double x = (Get16(t, 30 + 6 * i) & 0x3FFF) - 160.0, y = (Get16(t, 32 + 6 * i) & 0x3FFF) - 200.0;
        // Image y grows downwards, so a counter-clockwise turn of the record's angles is
        // this turn of positions.
        double nx = c * x + s * y + 160 + shift, ny = -s * x + c * y + 200 + shift / 2;
        // Points turned out of the frame are dropped, since the parser refuses coordinates outside
        // the record. The ASSERT after the loop makes sure at least two thirds remain, so the
        // score still means something.
        if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
        // Angle codes are 2-degree steps, so the turn is halved and rounded: 15 degrees adds 8
        // steps. The % operator keeps the sign, so code 5 turned by -45 degrees gives 5 - 23 =
        // -18, and adding 180 makes it 162.
        int code = (t[34 + 6 * i] + static_cast<int>(lround(deg / 2))) % 180;
        if (code < 0) code += 180;
        v.m.push_back(TMinutia{static_cast<uint8_t>(t[30 + 6 * i] >> 6), static_cast<uint16_t>(lround(nx)),
                               static_cast<uint16_t>(lround(ny)), static_cast<uint8_t>(code), t[35 + 6 * i]});
      }
      ASSERT_GE(v.m.size(), n * 2 / 3);
      Bytes moved = Build(kAnsi, THeader(), {v});
      EXPECT_GE(Compare(t, moved), 800u);
      EXPECT_GE(Compare(moved, t), 800u);
    }
  }
}

// A template of a real finger against itself pairs every minutia and scores 1000. These
// FVC2002 DB2_B impressions (569 ppi, 47-66 minutiae) scored 585-748 against themselves while
// the motion was refitted once from the vote's bin centre: the far minutiae stayed further
// off than the pairing's reach.
TEST_F(Templates, RealTemplatesMatchThemselvesWhole) {
  const std::string dir = std::string(QV_REALDATA) + "/fvc/fvc2002-db2";
  for (const char* name : {"101_1", "102_1", "102_2", "109_6"}) {
    SCOPED_TRACE(name);
    const Bytes packed = qvtest::ReadWholeFile(dir + "/" + name + ".raw.gz");
    if (packed.empty()) GTEST_SKIP() << dir << " is absent";
    Bytes image(296 * 560);
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = image.data();
    z.avail_out = static_cast<uInt>(image.size());
    const int inflated = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    ASSERT_EQ(inflated, Z_STREAM_END);
    ASSERT_EQ(z.total_out, image.size());
    Bytes t(1562);
    uint32_t size = static_cast<uint32_t>(t.size());
    ASSERT_EQ(qvmx_create_fmd_from_raw(image.data(), static_cast<uint32_t>(image.size()), 296, 560, 569, 0, 0, kAnsi,
                                       t.data(), &size),
              QVMX_OK);
    t.resize(size);
    EXPECT_EQ(Compare(t, t), 1000u);
  }
}

// Skin stretches and impressions overlap in part. A template whose minutiae a smooth field
// moves by more than the pairing's reach far from the centre, or that keeps only part of the
// finger, still matches its finger well above the threshold; another finger treated the same
// way stays below it.
TEST_F(Templates, ScoresTolerateStretchAndPartialOverlap) {
  struct Case {
    const char* what;
    std::function<bool(double* x, double* y)> move;  // false drops the minutia
  } cases[] = {
      {"stretched by 15 % across", [](double* x, double*) { *x = 160 + 1.15 * (*x - 160); return true; }},
      {"stretched by 12 % lengthwise", [](double*, double* y) { *y = 200 + 1.12 * (*y - 200); return true; }},
      {"bent: 24 px at the ends, none in the middle",
       [](double* x, double* y) {
         double t = (*y - 200) / 200;
         *x += 24 * t * t;
         return true;
       }},
      {"the upper half only", [](double*, double* y) { return *y < 200; }},
      {"the left 55 % only", [](double* x, double*) { return *x < 0.55 * kW; }},
  };
  auto moved = [](const Bytes& t, const Case& c) {
    TView v;
    for (size_t i = 0; i < t[29]; ++i) {
      double x = Get16(t, 30 + 6 * i) & 0x3FFF, y = Get16(t, 32 + 6 * i) & 0x3FFF;
      if (!c.move(&x, &y) || x < 0 || y < 0 || x >= kW || y >= kH) continue;
      v.m.push_back(TMinutia{static_cast<uint8_t>(t[30 + 6 * i] >> 6), static_cast<uint16_t>(lround(x)),
                             static_cast<uint16_t>(lround(y)), t[34 + 6 * i], t[35 + 6 * i]});
    }
    return Build(kAnsi, THeader(), {v});
  };
  for (const Case& c : cases) {
    for (uint64_t f : {5, 6, 7}) {
      SCOPED_TRACE(testing::Message() << c.what << ", finger " << f);
      const Bytes m = moved(Template(f, 0), c);
      EXPECT_GE(Compare(Template(f, 0), m), kThreshold + 200);
      EXPECT_LT(Compare(Template(f + 20, 0), m), kThreshold);
    }
  }
}

// Impressions taken with larger turns and shifts than the generator's default.
TEST_F(Templates, ImpressionsTurnedAndShiftedStillMatch) {
  fingersynth::Options wide;
  wide.max_rotation = 20;
  wide.max_shift = 30;
  for (uint64_t f : {60, 61, 62, 63}) {
    // Impression 5 is taken with the wider options, impression 0 with the defaults, so the pair
    // can differ by more than two default impressions would.
    uint32_t genuine = Compare(Template(f, 0), Template(f, 5, kAnsi, wide));
    uint32_t impostor = Compare(Template(f + 1, 0), Template(f, 5, kAnsi, wide));
    EXPECT_GT(genuine, kThreshold) << "finger " << f;
    EXPECT_GT(genuine, impostor + 100) << "finger " << f;
  }
}

// The scale is set by the record's resolution: the same finger at 1000 ppi still matches.
TEST_F(Templates, ResolutionIsTakenIntoAccount) {
  const Bytes& t = Template(8, 0);
  TView v;
  size_t n = t[29];
  // Coordinates are doubled while the angles stay, because scaling does not turn anything. The
  // header's size is doubled as well, or the new positions would lie outside the record and be
  // refused.
  for (size_t i = 0; i < n; ++i)
    v.m.push_back(TMinutia{static_cast<uint8_t>(t[30 + 6 * i] >> 6), static_cast<uint16_t>(2 * (Get16(t, 30 + 6 * i) & 0x3FFF)),
                           static_cast<uint16_t>(2 * (Get16(t, 32 + 6 * i) & 0x3FFF)), t[34 + 6 * i], t[35 + 6 * i]});
  THeader hd;
  hd.w = 2 * kW;
  hd.h = 2 * kH;
  hd.xr = hd.yr = 394;
  EXPECT_EQ(Compare(t, Build(kAnsi, hd, {v})), 1000u);
  hd.xr = hd.yr = 197;  // the same numbers read as 500 ppi: a finger twice the size
  EXPECT_LT(Compare(t, Build(kAnsi, hd, {v})), 300u);
}

TEST_F(Templates, CompareStatuses) {
  const Bytes& a = Template(1, 0);
  // A default TView has no minutiae, so this is a valid record whose only view is empty.
  Bytes empty_view = Build(kAnsi, THeader(), {TView()});
  uint32_t len = static_cast<uint32_t>(a.size());
  struct Case {
    const char* what;
    uint32_t f1;
    const uint8_t* t1;
    uint32_t l1, v1, f2;
    const uint8_t* t2;
    uint32_t l2, v2;
    bool result;
    int32_t status;
  } cases[] = {
      {"no result pointer", kAnsi, a.data(), len, 0, kAnsi, a.data(), len, 0, false, QVMX_E_INVALID_PARAMETER},
      {"first format unknown", 0x1234, a.data(), len, 0, kAnsi, a.data(), len, 0, true, QVMX_E_NOT_SUPPORTED},
      {"second format an image's", kAnsi, a.data(), len, 0, QVMX_FID_ANSI_381, a.data(), len, 0, true, QVMX_E_NOT_SUPPORTED},
      {"null template", kAnsi, nullptr, len, 0, kAnsi, a.data(), len, 0, true, QVMX_E_INVALID_PARAMETER},
      {"read as the other format", kIso, a.data(), len, 0, kAnsi, a.data(), len, 0, true, QVMX_E_BAD_RECORD},
      {"view 1 of a one-view record", kAnsi, a.data(), len, 0, kAnsi, a.data(), len, 1, true, QVMX_E_NO_VIEW},
  };
  for (const Case& c : cases) {
    uint32_t result = 12345;
    EXPECT_EQ(qvmx_compare(c.f1, c.t1, c.l1, c.v1, c.f2, c.t2, c.l2, c.v2, c.result ? &result : nullptr), c.status)
        << c.what;
    // None of the refused calls may touch the result, so the marker has to survive them all,
    // including the case where no pointer was passed.
    EXPECT_EQ(result, 12345u) << c.what;
  }
  EXPECT_EQ(Compare(a, empty_view), 0u);  // a view without minutiae matches nothing
}

TEST_F(Templates, ComparisonsFromSeveralThreadsAgreeWithOneThread) {
  // Sized before the threads start, so each one writes its own six elements and the vector never
  // grows while they run. No lock is needed for the results.
  std::vector<uint32_t> serial, parallel(4 * 6);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 6; ++k) serial.push_back(Compare(Template(70 + t, 0), Template(70 + k % 3, 1)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 6; ++k) {
        // The serial pass has already put these templates into Template's cache, so the threads
        // only look them up. The cache has no lock; a pair not seen above would make the threads
        // insert into it at the same time.
        const Bytes &a = Template(70 + t, 0), &b = Template(70 + k % 3, 1);
        uint32_t s = 0;
        qvmx_compare(kAnsi, a.data(), static_cast<uint32_t>(a.size()), 0, kAnsi, b.data(), static_cast<uint32_t>(b.size()), 0, &s);
        parallel[t * 6 + k] = s;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(parallel, serial);
}

// qvmx_compare works in memory it keeps between calls: what an earlier call left there (a
// larger view, a call refused halfway, a view without minutiae) must not reach the next.
TEST_F(Templates, ComparisonsDoNotDependOnWhatWasComparedBefore) {
  const Bytes big = Build(kAnsi, THeader(), {GridView(100, kAnsi)});
  const Bytes empty_view = Build(kAnsi, THeader(), {TView()});
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) pairs.push_back({a, b});
  auto score = [&](std::pair<int, int> p) { return Compare(Template(80 + p.first, 0), Template(80 + p.second, 1)); };
  std::vector<uint32_t> first;
  for (auto p : pairs) first.push_back(score(p));
  std::vector<uint32_t> again;
  for (size_t k = pairs.size(); k-- > 0;) {
    const Bytes& a = Template(80 + pairs[k].first, 0);
    switch (k % 3) {
      case 0:
        Compare(big, a);
        break;
      case 1: {
        uint32_t s = 0;  // the first view prepared, the second refused
        EXPECT_EQ(qvmx_compare(kAnsi, big.data(), static_cast<uint32_t>(big.size()), 0, kAnsi, a.data(),
                               static_cast<uint32_t>(a.size()), 1, &s),
                  QVMX_E_NO_VIEW);
        break;
      }
      default:
        EXPECT_EQ(Compare(empty_view, a), 0u);
    }
    again.push_back(score(pairs[k]));
  }
  std::reverse(again.begin(), again.end());
  EXPECT_EQ(again, first);
  EXPECT_GT(first[0], first[1]);  // the same finger against another: real scores, not zeros
}

// ---- Identification.

struct Gallery {
  std::vector<Bytes> templates;
  std::vector<const uint8_t*> ptrs;
  std::vector<uint32_t> lengths;
  // The pointer and length arrays are rebuilt from the templates on each call, so the three stay
  // in step. They point into this object's own vectors, so a copied Gallery would still refer to
  // the original's bytes; pass it by reference.
  void Add(Bytes t) {
    templates.push_back(std::move(t));
    ptrs.clear();
    lengths.clear();
    for (const Bytes& b : templates) {
      // An empty template becomes a null pointer with length 0, which is how the tests put a
      // missing entry into the gallery.
      ptrs.push_back(b.empty() ? nullptr : b.data());
      lengths.push_back(static_cast<uint32_t>(b.size()));
    }
  }
  int32_t Identify(const Bytes& probe, uint32_t threshold, uint32_t* count, qvmx_candidate* out,
                   uint32_t format = kAnsi) const {
    return qvmx_identify(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 0, format,
                         static_cast<uint32_t>(templates.size()), ptrs.data(), lengths.data(), threshold, count, out);
  }
};

// One record holding the views of a, then those of b (one-view records of this library).
Bytes TwoViews(const Bytes& a, const Bytes& b) {
  Bytes two(a.begin(), a.begin() + 26);
  two.insert(two.end(), a.begin() + 26, a.end());
  two.insert(two.end(), b.begin() + 26, b.end());
  uint32_t len = static_cast<uint32_t>(two.size());
  two[8] = static_cast<uint8_t>(len >> 8);
  two[9] = static_cast<uint8_t>(len);
  two[24] = 2;
  return two;
}

const Gallery& FiftyFingers() {
  // Filled on first use and shared by the identification tests. Finger f sits at index f - 100,
  // which the expected indexes below rely on.
  static Gallery g;
  if (g.templates.empty())
    for (uint64_t f = 100; f < 150; ++f) g.Add(Template(f, 0));
  return g;
}

TEST_F(Templates, IdentifyRanksTheRightFingerFirst) {
  const Gallery& g = FiftyFingers();
  for (uint64_t f : {100, 113, 127, 138, 149}) {
    SCOPED_TRACE(f);
    qvmx_candidate c[8];
    // A marker pattern, so that entries the library did not write can be told from written ones.
    memset(c, 0xCC, sizeof c);
    uint32_t count = 8;
    ASSERT_EQ(g.Identify(Template(f, 1), kThreshold, &count, c), QVMX_OK);
    ASSERT_EQ(count, 1u);  // impostors stay under the threshold
    EXPECT_EQ(c[0].fmd_index, f - 100);
    EXPECT_EQ(c[0].view_index, 0u);
    EXPECT_GE(c[0].reserved, kThreshold);  // the score
    EXPECT_EQ(c[1].fmd_index, 0xCCCCCCCCu);  // entries past the count untouched
  }
}

TEST_F(Templates, IdentifyCountIsWhatWasWrittenBestFirst) {
  const Gallery& g = FiftyFingers();
  const Bytes& probe = Template(120, 1);
  struct Case {
    uint32_t threshold, capacity, expected;
  } cases[] = {{0, 5, 5}, {0, 50, 50}, {0, 80, 50}, {0, 0, 0}, {kThreshold, 0, 0}, {1001, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " capacity " << c.capacity);
    // One entry more than the capacity told to the library. It acts as a guard and keeps
    // out[count] valid when the capacity is used up.
    std::vector<qvmx_candidate> out(c.capacity + 1);
    memset(out.data(), 0xCC, out.size() * sizeof out[0]);
    uint32_t count = c.capacity;
    ASSERT_EQ(g.Identify(probe, c.threshold, &count, c.capacity ? out.data() : nullptr), QVMX_OK);
    EXPECT_EQ(count, c.expected);
    if (count) {
      // The probe is finger 120 and the gallery starts at 100, so the best match is index 20
      // whatever the capacity.
      EXPECT_EQ(out[0].fmd_index, 20u);
    }
    for (uint32_t k = 1; k < count; ++k) EXPECT_GE(out[k - 1].reserved, out[k].reserved);
    EXPECT_EQ(out[count].fmd_index, 0xCCCCCCCCu);
  }
}

TEST_F(Templates, IdentifySkipsEntriesThatDoNotParseAndSearchesEveryView) {
  Gallery g;
  g.Add(Template(200, 0));
  g.Add(Bytes{'F', 'M', 'R', 0, 'x'});  // garbage
  g.Add(Bytes());                       // null pointer
  // Two views: another finger, then the probe's finger.
  Bytes two = TwoViews(Template(202, 0), Template(201, 0));
  g.Add(two);
  qvmx_candidate c[4];
  uint32_t count = 4;
  ASSERT_EQ(g.Identify(Template(201, 1), kThreshold, &count, c), QVMX_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(c[0].fmd_index, 3u);
  EXPECT_EQ(c[0].view_index, 1u);
}

TEST_F(Templates, IdentifyStatuses) {
  const Bytes& probe = Template(100, 1);
  qvmx_candidate c[2];
  uint32_t count = 2;
  Gallery empty;
  EXPECT_EQ(empty.Identify(probe, 0, &count, c), QVMX_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(qvmx_identify(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 0, kAnsi, 0, nullptr, nullptr, 0,
                          &count, c),
            QVMX_OK);
  const Gallery& g = FiftyFingers();
  // Set again because the empty galleries above wrote 0. The check at the end needs to see that
  // failing calls leave this 2 in place.
  count = 2;
  EXPECT_EQ(g.Identify(probe, 0, nullptr, c), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(g.Identify(probe, 0, &count, nullptr), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(g.Identify(probe, 0, &count, c, QVMX_FID_ANSI_381), QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_identify(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 0, kAnsi, 3, nullptr, nullptr, 0,
                          &count, c),
            QVMX_E_INVALID_PARAMETER);
  Bytes bad = probe;
  bad[0] = 0;
  EXPECT_EQ(g.Identify(bad, 0, &count, c), QVMX_E_BAD_RECORD);
  EXPECT_EQ(qvmx_identify(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 1, kAnsi, 1, g.ptrs.data(),
                          g.lengths.data(), 0, &count, c),
            QVMX_E_NO_VIEW);
  EXPECT_EQ(count, 2u);  // failures leave the count alone
}

// The gallery search splits the gallery across threads; whatever their number, the ranking is
// the one the comparisons give one by one: best first, equal scores in gallery order, then
// view order, entries that do not parse skipped. The gallery repeats templates (so scores tie
// across the blocks the threads take) among bad entries and two-view records.
TEST_F(Templates, IdentifyRanksTheSameOnAnyNumberOfThreads) {
  struct RestoreThreads {
    ~RestoreThreads() { qvmx_ctl_identify_threads(0); }
  } restore;
  Gallery g;
  const Bytes garbage{'F', 'M', 'R', 0, 'x'};
  const Bytes& mate = Template(120, 0);
  for (uint32_t i = 0; i < 300; ++i) {
    if (i % 23 == 5) {
      g.Add(garbage);
    } else if (i % 31 == 7) {
      g.Add(Bytes());  // null pointer
    } else if (i % 41 == 3) {
      g.Add(TwoViews(Template(100 + i % 5, 0), mate));
    } else if (i % 50 == 20) {
      g.Add(i % 100 == 20 ? mate : Template(120, 2));
    } else {
      g.Add(Template(100 + i % 12, 0));
    }
  }
  // A record cut short: its length says less than its header does.
  g.lengths[13] = 40;
  const Bytes& probe = Template(120, 1);
  struct Case {
    uint32_t threshold, capacity;
  } cases[] = {{0, 1000}, {0, 7}, {0, 60}, {1, 25}, {kThreshold, 50}, {kThreshold, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " capacity " << c.capacity);
    // What the comparisons say, entry by entry, view by view.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected;  // score, entry, view
    for (uint32_t i = 0; i < g.templates.size(); ++i)
      for (uint32_t v = 0;; ++v) {
        uint32_t s = 0;
        if (qvmx_compare(kAnsi, probe.data(), static_cast<uint32_t>(probe.size()), 0, kAnsi, g.ptrs[i], g.lengths[i], v,
                         &s) != QVMX_OK)
          break;
        if (s >= c.threshold) expected.emplace_back(s, i, v);
      }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    if (expected.size() > c.capacity) expected.resize(c.capacity);
    for (uint32_t threads : {1u, 2u, 3u, 5u, 16u, 64u, 0u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads (0: the library's choice)");
      qvmx_ctl_identify_threads(threads);
      std::vector<qvmx_candidate> out(c.capacity);
      uint32_t count = c.capacity;
      ASSERT_EQ(g.Identify(probe, c.threshold, &count, out.data()), QVMX_OK);
      std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> got;
      for (uint32_t k = 0; k < count; ++k) got.emplace_back(out[k].reserved, out[k].fmd_index, out[k].view_index);
      EXPECT_EQ(got, expected);
    }
  }
  qvmx_ctl_identify_threads(5);
  EXPECT_EQ(qvmx_ctl_identify_threads(0), 5u);  // the previous setting comes back
}

// ---- Enrollment.

int32_t Add(const Bytes& t, uint32_t format = kAnsi, uint32_t view = 0) {
  return qvmx_add_to_enrollment(format, t.data(), static_cast<uint32_t>(t.size()), view);
}

// Returns the bytes and hands the status back through the pointer. If the first call does not ask
// for a buffer, for example because templates are still missing, the result is empty and *status
// says why.
Bytes CreateEnrollment(int32_t* status) {
  uint32_t size = 0;
  *status = qvmx_create_enrollment_fmd(nullptr, &size);
  if (*status != QVMX_MORE_DATA) return {};
  Bytes out(size);
  *status = qvmx_create_enrollment_fmd(out.data(), &size);
  out.resize(size);
  return out;
}

TEST_F(Templates, EnrolledTemplateMatchesAFreshImpressionBetterThanOtherFingers) {
  for (uint64_t f : {80, 81, 82, 83}) {
    SCOPED_TRACE(f);
    ASSERT_EQ(qvmx_start_enrollment(0), QVMX_OK);
    int32_t st;
    for (uint64_t k = 0; k < 3; ++k) {
      // Asked before each Add, so creation is refused with 0, 1 and 2 templates present. A start
      // value of 0 therefore needs at least three.
      CreateEnrollment(&st);
      EXPECT_EQ(st, QVMX_E_MORE_TEMPLATES);
      ASSERT_EQ(Add(Template(f, k)), QVMX_OK);
    }
    ASSERT_EQ(Add(Template(f, 3)), QVMX_OK);  // more than asked for is welcome
    Bytes enrolled = CreateEnrollment(&st);
    ASSERT_EQ(st, QVMX_OK);
    ASSERT_EQ(qvmx_finish_enrollment(), QVMX_OK);
    qvmx_fmd_record_params rp;
    ASSERT_EQ(qvmx_get_fmd_record_params(kAnsi, enrolled.data(), &rp), QVMX_OK);
    EXPECT_EQ(rp.view_count, 1u);
    EXPECT_GE(enrolled[29], 8u);
    // Impression 6 was not among the four enrolled, so this scores against new data and not
    // against a part of the template itself.
    uint32_t genuine = Compare(enrolled, Template(f, 6));
    uint32_t best_other = 0;
    for (uint64_t g = 90; g < 96; ++g) best_other = std::max(best_other, Compare(enrolled, Template(g, 6)));
    EXPECT_GE(genuine, kThreshold);
    EXPECT_GT(genuine, best_other + 100);
  }
}

TEST_F(Templates, EnrollmentTakesTheFirstTemplatesFormat) {
  ASSERT_EQ(qvmx_start_enrollment(2), QVMX_OK);
  // The first template is 19794-2 and the second 378, so the result being readable as 19794-2
  // shows that the first one decides and that mixed formats are accepted.
  ASSERT_EQ(Add(Template(84, 0, kIso), kIso), QVMX_OK);
  ASSERT_EQ(Add(Template(84, 1)), QVMX_OK);
  int32_t st;
  Bytes enrolled = CreateEnrollment(&st);
  ASSERT_EQ(st, QVMX_OK);
  qvmx_fmd_record_params rp;
  EXPECT_EQ(qvmx_get_fmd_record_params(kIso, enrolled.data(), &rp), QVMX_OK);
  uint32_t score = 0;
  ASSERT_EQ(qvmx_compare(kIso, enrolled.data(), static_cast<uint32_t>(enrolled.size()), 0, kAnsi, Template(84, 2).data(),
                         static_cast<uint32_t>(Template(84, 2).size()), 0, &score),
            QVMX_OK);
  EXPECT_GE(score, kThreshold);
}

TEST_F(Templates, EnrollmentOutOfOrderAndBadInput) {
  const Bytes& t = Template(85, 0);
  uint32_t size = 0;
  // Nothing is open here because SetUp finished any enrollment; adding and creating both need a
  // start first.
  EXPECT_EQ(Add(t), QVMX_E_STATE);
  EXPECT_EQ(qvmx_create_enrollment_fmd(nullptr, &size), QVMX_E_STATE);
  EXPECT_EQ(qvmx_finish_enrollment(), QVMX_OK);  // nothing started: still fine
  EXPECT_EQ(qvmx_start_enrollment(11), QVMX_E_INVALID_PARAMETER);
  ASSERT_EQ(qvmx_start_enrollment(1), QVMX_OK);
  EXPECT_EQ(qvmx_start_enrollment(1), QVMX_E_STATE);
  EXPECT_EQ(Add(t, QVMX_FID_ANSI_381), QVMX_E_NOT_SUPPORTED);
  EXPECT_EQ(qvmx_add_to_enrollment(kAnsi, nullptr, 10, 0), QVMX_E_INVALID_PARAMETER);
  EXPECT_EQ(Add(Bytes(t.begin(), t.end() - 1)), QVMX_E_BAD_RECORD);
  EXPECT_EQ(Add(t, kAnsi, 1), QVMX_E_NO_VIEW);
  // Five minutiae make a valid record, but too few for enrollment, so the answer differs from that
  // for a malformed one.
  EXPECT_EQ(Add(Build(kAnsi, THeader(), {GridView(5, kAnsi)})), QVMX_E_NO_MINUTIAE);
  EXPECT_EQ(qvmx_create_enrollment_fmd(nullptr, &size), QVMX_E_MORE_TEMPLATES);  // refused adds do not count
  EXPECT_EQ(qvmx_create_enrollment_fmd(nullptr, nullptr), QVMX_E_INVALID_PARAMETER);
  // The same template may be added again and again; repeats count toward the minimum and the limit
  // of ten.
  for (int k = 0; k < 10; ++k) ASSERT_EQ(Add(t), QVMX_OK);
  EXPECT_EQ(Add(t), QVMX_E_STATE);  // at most ten
  int32_t st;
  CreateEnrollment(&st);
  EXPECT_EQ(st, QVMX_OK);
  EXPECT_EQ(qvmx_finish_enrollment(), QVMX_OK);
  EXPECT_EQ(qvmx_create_enrollment_fmd(nullptr, &size), QVMX_E_STATE);
  // This enrollment stays open at the end of the test; TearDown closes it.
  EXPECT_EQ(qvmx_start_enrollment(0), QVMX_OK);  // a new enrollment after finishing
}

// ---- Test control: every function records its call and answers scripts.

TEST_F(Templates, FunctionsHonourScriptsAndRecordCalls) {
  const Bytes& t = Template(1, 0);
  uint32_t len = static_cast<uint32_t>(t.size());
  Bytes img = fingersynth::Generate(1, 0, kW, kH);
  Bytes buf(2000);
  uint32_t size = 0;
  qvmx_fmd_record_params rp;
  qvmx_fmd_view_params vp;
  qvmx_candidate cand[2];
  const uint8_t* gal[1] = {t.data()};
  struct Case {
    const char* fn;
    std::function<int32_t()> call;
    bool writes_size;
  } cases[] = {
      {"qvmx_get_fmd_record_params", [&] { return qvmx_get_fmd_record_params(kAnsi, t.data(), &rp); }, false},
      {"qvmx_get_fmd_view_offset", [&] { return static_cast<int32_t>(qvmx_get_fmd_view_offset(kAnsi, t.data(), 0)); }, false},
      {"qvmx_get_fmd_view_params", [&] { return qvmx_get_fmd_view_params(t.data() + 26, &vp); }, false},
      {"qvmx_select_engine", [&] { return qvmx_select_engine(nullptr, 0); }, false},
      {"qvmx_create_fmd_from_raw",
       [&] { return qvmx_create_fmd_from_raw(img.data(), kW * kH, kW, kH, 500, 1, 0, kAnsi, buf.data(), &size); }, true},
      {"qvmx_compare", [&] { return qvmx_compare(kAnsi, t.data(), len, 0, kAnsi, t.data(), len, 0, &size); }, false},
      {"qvmx_identify", [&] { return qvmx_identify(kAnsi, t.data(), len, 0, kAnsi, 1, gal, &len, 0, &size, cand); }, true},
      {"qvmx_fmd_convert", [&] { return qvmx_fmd_convert(kAnsi, t.data(), len, kIso, buf.data(), &size); }, true},
      {"qvmx_start_enrollment", [&] { return qvmx_start_enrollment(0); }, false},
      {"qvmx_add_to_enrollment", [&] { return qvmx_add_to_enrollment(kAnsi, t.data(), len, 0); }, false},
      {"qvmx_create_enrollment_fmd", [&] { return qvmx_create_enrollment_fmd(buf.data(), &size); }, true},
      {"qvmx_finish_enrollment", [&] { return qvmx_finish_enrollment(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    qvmx_ctl_reset();
    // Before: the scripted answer instead of the work, and the size written back.
    qvmx_ctl_script(c.fn, 0x0BAD0001, 77, 0, 1);
    size = 2;
    EXPECT_EQ(c.call(), 0x0BAD0001);
    if (c.writes_size) {
      EXPECT_EQ(size, 77u);
    }
    EXPECT_EQ(qvmx_ctl_call_count(c.fn), 1);
    // After: the work is done, then its status replaced.
    qvmx_ctl_script(c.fn, 0x0BAD0002, -1, 1, 1);
    size = 2;
    EXPECT_EQ(c.call(), 0x0BAD0002);
    EXPECT_EQ(qvmx_ctl_call_count(c.fn), 2);
    qvmx_finish_enrollment();
  }
  // Arguments, and the inputs by size and checksum, are recorded.
  qvmx_ctl_reset();
  uint32_t score;
  ASSERT_EQ(qvmx_compare(kAnsi, t.data(), len, 0, kIso, t.data(), len, 3, &score), QVMX_E_BAD_RECORD);
  uint64_t arg = 0;
  ASSERT_EQ(qvmx_ctl_call_arg("qvmx_compare", 0, 4, &arg), 1);
  EXPECT_EQ(arg, kIso);
  ASSERT_EQ(qvmx_ctl_call_arg("qvmx_compare", -1, 7, &arg), 1);
  EXPECT_EQ(arg, 3u);
  uint64_t checksum = 0;
  ASSERT_EQ(qvmx_ctl_call_digest("qvmx_compare", 0, 1, &checksum), static_cast<int64_t>(len));
  EXPECT_EQ(checksum, qvmx_ctl_checksum(t.data(), len));
}

}  // namespace
