// The stand-in reader library on its own: the record protocols a real reader library keeps
// (size negotiation, records left as the caller set their size fields), the image records it
// delivers, waiting captures, streams, parameters, its configuration text and test control.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvfpdd_kit.h"

namespace {

// When a script answers: instead of the work, or over its result.
constexpr int kBefore = 0;
constexpr int kAfter = 1;

// Two readers: A waits for a finger, B always has one. B has three resolutions, vendor data,
// calibration.
const char* const kTwoReaders =
    "[reader]\n"
    "name = Reader A\n"
    "vendor = Vendor A\n"
    "product = Product A\n"
    "serial = SER-A\n"
    "vendor_id = 0xFFFE\n"
    "product_id = 0x8001\n"
    "hardware = 1.2.3\n"
    "firmware = 4.5.6\n"
    "revision = 0x0789\n"
    "code_1444 = 11\n"
    "code_1448 = 22\n"
    "can_capture = 1\n"
    "can_stream = 1\n"
    "indicator_type = 1\n"
    "resolutions = 500\n"
    "width = 64\n"
    "height = 80\n"
    "finger = wait\n"
    "[reader]\n"
    "name = Reader B\n"
    "can_capture = 2\n"
    "has_calibration = 1\n"
    "piv_compliant = 1\n"
    "resolutions = 500, 1000, 250\n"
    "vendor_data = 0102030405060708\n"
    "width = 40\n"
    "height = 48\n"
    "finger_seed = 9\n";

// Reads n bytes with the most significant first, as the image records store their numbers: 0x01
// 0xF4 gives 500. The result has 32 bits, so n may be at most 4; longer fields are read in parts.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Every test starts with Reader A as index 0 and Reader B as index 1, the numbers the qvfpdd_ctl_
// calls take, and with recording on and the library initialised. Tests that need other readers
// configure again over this.
class KitQvfpdd : public ::testing::Test {
 protected:
  void SetUp() override {
    qvfpdd_ctl_reset();
    qvfpdd_ctl_record(1);
    ASSERT_EQ(qvfpdd_ctl_configure(kTwoReaders), 0);
    ASSERT_EQ(qvfpdd_init(), 0);
  }
  // The status is ignored because some tests have already called qvfpdd_exit, and a second exit
  // answers QVFPDD_E_NOT_INITIALIZED.
  void TearDown() override { qvfpdd_exit(); }

  // A failed open is reported but does not stop the test; the caller then goes on with handle 0.
  qvfpdd_handle Open(const char* name, uint32_t flags = 0) {
    qvfpdd_handle h = 0;
    EXPECT_EQ(qvfpdd_open_ext(name, flags, &h), 0);
    return h;
  }

  // The leading 16 is the record's own size, four 32-bit words; a capture refuses 15. Resolution 0
  // leaves the choice to the reader, which the capture test expects to be 500.
  static qvfpdd_capture_settings Settings(uint32_t format, uint32_t resolution = 0, uint32_t finger = 0) {
    return qvfpdd_capture_settings{16, format, resolution, finger};
  }
  // Everything but the size is zero, so a field that is non-zero after a call was written by the
  // library. A capture refuses a result record that claims only 32 bytes.
  static qvfpdd_capture_result Result() {
    qvfpdd_capture_result r{};
    r.size = 36;
    return r;
  }
};

TEST_F(KitQvfpdd, QueryDevicesReportsEveryReaderAndFillsWhatFits) {
  // A count of 0 with no buffer is the way to ask how many records are needed: the answer is
  // QVFPDD_MORE_DATA and the count.
  uint32_t count = 0;
  EXPECT_EQ(qvfpdd_query_devices(&count, nullptr), QVFPDD_MORE_DATA);
  EXPECT_EQ(count, 2u);

  std::vector<qvfpdd_device_info> records(3);
  // The caller has to fill in the size of each record before the call, since the library checks it
  // and leaves it as it is.
  for (auto& r : records) r.size = sizeof r;
  records[1].name[0] = 'x';
  // The count goes in as the capacity and comes back as the number of readers, so 1 becomes 2
  // while just the first record is filled.
  count = 1;
  EXPECT_EQ(qvfpdd_query_devices(&count, records.data()), QVFPDD_MORE_DATA);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(records[0].name, "Reader A");
  EXPECT_EQ(records[1].name[0], 'x') << "a record beyond the capacity was written";

  // With more room than readers the count falls from 3 to 2 and the call succeeds.
  count = 3;
  EXPECT_EQ(qvfpdd_query_devices(&count, records.data()), 0);
  EXPECT_EQ(count, 2u);
  const qvfpdd_device_info& a = records[0];
  EXPECT_EQ(a.size, 1452u) << "the size field is the caller's";
  EXPECT_STREQ(a.vendor_name, "Vendor A");
  EXPECT_STREQ(a.product_name, "Product A");
  EXPECT_STREQ(a.serial_number, "SER-A");
  EXPECT_EQ(a.vendor_id, 0xFFFE);
  EXPECT_EQ(a.product_id, 0x8001);
  EXPECT_EQ(a.hw_major, 1u);
  EXPECT_EQ(a.hw_minor, 2u);
  EXPECT_EQ(a.hw_maintenance, 3u);
  EXPECT_EQ(a.fw_major, 4u);
  EXPECT_EQ(a.fw_minor, 5u);
  EXPECT_EQ(a.fw_maintenance, 6u);
  EXPECT_EQ(a.bcd_revision, 0x0789);
  EXPECT_EQ(a.code_1444, 11u);
  EXPECT_EQ(a.code_1448, 22u);
  EXPECT_STREQ(records[1].name, "Reader B");
}

TEST_F(KitQvfpdd, QueryDevicesRefusesBadRecordsAndAnUninitialisedLibrary) {
  std::vector<qvfpdd_device_info> records(2);
  records[0].size = 1452;
  // One byte short, and in the second record, so checking the first record alone would not be
  // enough to refuse the call.
  records[1].size = 1451;
  uint32_t count = 2;
  EXPECT_EQ(qvfpdd_query_devices(&count, records.data()), QVFPDD_E_INVALID_PARAMETER);
  EXPECT_EQ(qvfpdd_query_devices(nullptr, nullptr), QVFPDD_E_INVALID_PARAMETER);
  // A null buffer is accepted with a count of 0, but not when the count claims room for a record.
  count = 1;
  EXPECT_EQ(qvfpdd_query_devices(&count, nullptr), QVFPDD_E_INVALID_PARAMETER);
  EXPECT_EQ(qvfpdd_exit(), 0);
  count = 0;
  EXPECT_EQ(qvfpdd_query_devices(&count, nullptr), QVFPDD_E_NOT_INITIALIZED);
  EXPECT_EQ(qvfpdd_exit(), QVFPDD_E_NOT_INITIALIZED);
}

TEST_F(KitQvfpdd, OpenAndCloseFollowTheHandleRules) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t status;
  };
  // Stays open through the table below, which is what makes the first row busy.
  qvfpdd_handle first = Open("Reader A", QVFPDD_OPEN_EXCLUSIVE);
  EXPECT_NE(first, 0u);
  // The order matters: the last row leaves a shared handle on Reader B open, and the shared and
  // exclusive opens after the loop depend on it.
  const Case cases[] = {
      {"Reader A", 0, QVFPDD_E_BUSY},                 // opened exclusively
      {"Reader C", 0, QVFPDD_E_NO_DEVICE},
      {"Reader", 0, QVFPDD_E_NO_DEVICE},              // names match whole
      {nullptr, 0, QVFPDD_E_INVALID_PARAMETER},
      {"Reader B", 0x80, QVFPDD_E_INVALID_PARAMETER},  // unknown flag
      {"Reader B", 0, 0},
  };
  for (const Case& c : cases) {
    qvfpdd_handle h = 0;
    EXPECT_EQ(qvfpdd_open_ext(c.name, c.flags, &h), c.status) << (c.name ? c.name : "null");
    EXPECT_EQ(h != 0, c.status == 0) << "a handle written only on success";
  }
  qvfpdd_handle b2 = 0;
  EXPECT_EQ(qvfpdd_open("Reader B", &b2), 0) << "shared opens of one reader";
  qvfpdd_handle b3 = 0;
  // An exclusive open is refused as long as another handle to the reader is open, even a shared
  // one.
  EXPECT_EQ(qvfpdd_open_ext("Reader B", QVFPDD_OPEN_EXCLUSIVE, &b3), QVFPDD_E_BUSY);
  EXPECT_EQ(qvfpdd_close(first), 0);
  EXPECT_EQ(qvfpdd_close(first), QVFPDD_E_INVALID_HANDLE);
  EXPECT_EQ(qvfpdd_reset(first), QVFPDD_E_INVALID_HANDLE);
  EXPECT_NE(Open("Reader A", QVFPDD_OPEN_EXCLUSIVE), 0u) << "exclusive again after the close";
}

TEST_F(KitQvfpdd, CapabilitiesAskForTheRoomTheirResolutionsNeed) {
  qvfpdd_handle b = Open("Reader B");
  // The fill value shows which words a call wrote. The 32 words leave plenty of room behind the 15
  // that the full record takes.
  std::vector<uint32_t> rec(32, 0xEEEEEEEE);
  // 52 bytes are 13 words: twelve fixed ones and a single resolution. Reader B has three
  // resolutions, so it needs 48 + 3 * 4 = 60.
  rec[0] = 52;
  auto* caps = reinterpret_cast<qvfpdd_capabilities*>(rec.data());
  EXPECT_EQ(qvfpdd_get_device_capabilities(b, caps), QVFPDD_MORE_DATA);
  EXPECT_EQ(rec[0], 60u);
  EXPECT_EQ(rec[1], 0xEEEEEEEEu) << "nothing but the size is written on MORE_DATA";
  // The refused call left 60 in the size field, so repeating it with the same record is enough.
  EXPECT_EQ(qvfpdd_get_device_capabilities(b, caps), 0);
  EXPECT_EQ(rec[0], 60u);
  // Word 1 is the configured can_capture value 2, words 9 and 10 come from has_calibration and
  // piv_compliant, word 11 counts the resolutions, and the list itself starts at word 12 in the
  // configured order.
  const uint32_t expected[15] = {60, 2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 500, 1000, 250};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(rec[i], expected[i]) << "word " << i;
  EXPECT_EQ(rec[15], 0xEEEEEEEEu) << "written past the record";

  // An override answers its own bytes, whatever they claim.
  const uint32_t raw[13] = {0, 1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1000, 500};
  // The raw record is 52 bytes long, yet its word 11 claims 1000 resolutions. It must come back as
  // given, so that a caller's handling of such a claim can be tested.
  ASSERT_EQ(qvfpdd_ctl_set_capabilities_record(1, raw, sizeof raw), 0);
  rec[0] = 52;
  EXPECT_EQ(qvfpdd_get_device_capabilities(b, caps), 0);
  EXPECT_EQ(rec[11], 1000u);
  EXPECT_EQ(rec[12], 500u);
  // The 1000 here is the second resolution from the earlier full answer, not the count in the raw
  // record.
  EXPECT_EQ(rec[13], 1000u) << "beyond the 52 bytes stays as it was";
}

TEST_F(KitQvfpdd, StatusCarriesVendorDataFromOffset12AndAClosingWord) {
  qvfpdd_handle a = Open("Reader A");
  qvfpdd_handle b = Open("Reader B");
  // The 0xEE bytes reveal writes past the end of a record; the longest answer here takes 24 of the
  // 64 bytes.
  std::vector<uint8_t> rec(64, 0xEE);
  auto* st = reinterpret_cast<qvfpdd_status*>(rec.data());
  st->size = 16;
  EXPECT_EQ(qvfpdd_get_device_status(a, st), 0) << "no vendor data: 16 bytes do";
  EXPECT_EQ(st->reader_status, QVFPDD_READER_READY);
  EXPECT_EQ(st->finger_detected, 0u);
  EXPECT_EQ(Be(rec.data() + 12, 4), 0u);

  st->size = 16;
  EXPECT_EQ(qvfpdd_get_device_status(b, st), QVFPDD_MORE_DATA);
  // 12 bytes of fixed fields, 8 of vendor data and the 4-byte closing word. Without vendor data
  // the same sum gives the 16 that were enough for Reader A.
  EXPECT_EQ(st->size, 24u);
  EXPECT_EQ(qvfpdd_get_device_status(b, st), 0);
  EXPECT_EQ(st->finger_detected, 1u);
  const uint8_t vendor[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(memcmp(rec.data() + 12, vendor, 8), 0);
  EXPECT_EQ(Be(rec.data() + 20, 4), 0u) << "the word after the vendor data";
  EXPECT_EQ(rec[24], 0xEE) << "written past the record";

  ASSERT_EQ(qvfpdd_start_stream(a), 0);
  // The size has to be set again, as the answer for Reader B left 24 in this record.
  st->size = 16;
  EXPECT_EQ(qvfpdd_get_device_status(a, st), 0);
  EXPECT_EQ(st->reader_status, QVFPDD_READER_STREAMING);
}

// Each capture is made twice, first with too little room to learn the size and then with exactly
// that size. Reader B always has a finger, so waiting forever returns at once.
TEST_F(KitQvfpdd, CaptureDeliversAStandardImageRecordOfTheSizeItAsked) {
  qvfpdd_handle b = Open("Reader B");
  struct Case {
    uint32_t format;
    uint32_t resolution;
    uint32_t width, height;
    size_t header;
  };
  // The configured 40 by 48 pixels apply at 500 and scale with the resolution: 1000 doubles both
  // sides and 250 halves them. The record header is 36 bytes in the ANSI format and 32 in the ISO
  // one.
  const Case cases[] = {
      {QVMX_FID_ANSI_381, 0, 40, 48, 36},
      {QVMX_FID_ISO_19794_4, 500, 40, 48, 32},
      {QVMX_FID_ANSI_381, 1000, 80, 96, 36},
      {QVMX_FID_ISO_19794_4, 250, 20, 24, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " at " << c.resolution);
    qvfpdd_capture_settings s = Settings(c.format, c.resolution, 2);
    qvfpdd_capture_result r = Result();
    uint32_t size = 10;
    std::vector<uint8_t> buf(20000, 0xEE);
    EXPECT_EQ(qvfpdd_capture(b, &s, QVFPDD_WAIT_FOREVER, &r, &size, buf.data()), QVFPDD_MORE_DATA);
    // The record header, a 14-byte view header and one byte per pixel: the first row gives 36 + 14
    // + 40 * 48 = 1970.
    const size_t expected = c.header + 14 + size_t{c.width} * c.height;
    EXPECT_EQ(size, expected);
    EXPECT_EQ(r.image_delivered, 0u);
    EXPECT_EQ(qvfpdd_capture(b, &s, QVFPDD_WAIT_FOREVER, &r, &size, buf.data()), 0);
    EXPECT_EQ(size, expected);
    EXPECT_EQ(buf[expected], 0xEE) << "written past the image";
    const uint8_t* p = buf.data();
    // The literal is split because \0 followed directly by 010 would be read as the octal escape
    // \001 and a 0.
    EXPECT_EQ(memcmp(p, "FIR\0" "010\0", 8), 0);
    // The length field has six bytes, more than Be can return, so its upper four and lower two are
    // read apart and joined in 64 bits.
    EXPECT_EQ(Be(p + 8, 4) * 65536ull + Be(p + 12, 2), expected) << "record length";
    // The two headers differ in length near their start, but their last 18 bytes are laid out
    // alike. Counting back from the end gives offset 18 for ANSI and 14 for ISO, and one set of
    // checks serves both.
    const uint8_t* g = p + c.header - 18;  // the fields from the capture device id on
    EXPECT_EQ(Be(g + 4, 1), 1u) << "one view";
    EXPECT_EQ(Be(g + 6, 2), c.resolution ? c.resolution : 500);
    EXPECT_EQ(Be(g + 14, 1), 8u) << "bits per pixel";
    const uint8_t* v = p + c.header;
    EXPECT_EQ(Be(v, 4), 14 + size_t{c.width} * c.height);
    EXPECT_EQ(Be(v + 4, 1), 2u) << "finger position from the settings";
    EXPECT_EQ(Be(v + 9, 2), c.width);
    EXPECT_EQ(Be(v + 11, 2), c.height);
    EXPECT_EQ(r.image_delivered, 1u);
    EXPECT_EQ(r.word_12, QVFPDD_RESULT_GOOD);
    EXPECT_EQ(r.word_8, Be(v + 7, 1)) << "the quality word is the view's quality";
    EXPECT_GT(r.word_8, 0u);
    EXPECT_EQ(r.more[0], c.width);
    EXPECT_EQ(r.more[1], c.height);
    EXPECT_EQ(r.more[4], 1u) << "reader index";
  }
}

TEST_F(KitQvfpdd, CaptureRefusesWhatTheReaderCannotDo) {
  qvfpdd_handle b = Open("Reader B");
  struct Case {
    qvfpdd_capture_settings s;
    uint32_t result_size;
    int32_t status;
  };
  // Each row spoils one thing in a request that is otherwise accepted: the format, a resolution
  // Reader B does not list, the finger position, the settings size and the result size.
  const Case cases[] = {
      {Settings(0x12345678), 36, QVFPDD_E_NOT_SUPPORTED},
      {Settings(QVMX_FID_ANSI_381, 600), 36, QVFPDD_E_NOT_SUPPORTED},
      {Settings(QVMX_FID_ANSI_381, 0, 11), 36, QVFPDD_E_INVALID_PARAMETER},
      {{15, QVMX_FID_ANSI_381, 0, 0}, 36, QVFPDD_E_INVALID_PARAMETER},
      {Settings(QVMX_FID_ANSI_381), 32, QVFPDD_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    qvfpdd_capture_result r = Result();
    r.size = c.result_size;
    // 5000 bytes are more than the 1970 of a default image, so a lack of room cannot be the reason
    // for a refusal.
    std::vector<uint8_t> buf(5000);
    uint32_t size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(qvfpdd_capture(b, &c.s, 0, &r, &size, buf.data()), c.status);
  }
  qvfpdd_capture_settings s = Settings(QVMX_FID_ANSI_381);
  qvfpdd_capture_result r = Result();
  uint32_t size = 1u << 20;
  EXPECT_EQ(qvfpdd_capture(b, &s, 0, &r, &size, nullptr), QVFPDD_E_INVALID_PARAMETER) << "no buffer for a big size";
}

TEST_F(KitQvfpdd, SameFingerGivesDifferentImpressionsAndTheSameImpressionTheSameImage) {
  qvfpdd_handle a = Open("Reader A");
  qvfpdd_capture_settings s = Settings(QVMX_FID_ISO_19794_4);
  // Places the given impression on Reader A, captures without waiting and returns the whole
  // record, so the comparisons below cover headers and pixels alike.
  auto capture = [&](uint32_t impression) {
    EXPECT_EQ(qvfpdd_ctl_place_finger(0, impression), 0);
    qvfpdd_capture_result r = Result();
    // 32 + 14 bytes of ISO headers and the 64 by 80 pixels of Reader A.
    std::vector<uint8_t> buf(46 + 64 * 80);
    uint32_t size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(qvfpdd_capture(a, &s, 0, &r, &size, buf.data()), 0);
    EXPECT_EQ(r.more[3], impression);
    return buf;
  };
  std::vector<uint8_t> one = capture(1), again = capture(1), two = capture(2);
  EXPECT_EQ(one, again);
  EXPECT_NE(one, two);
}

TEST_F(KitQvfpdd, AWaitingCaptureEndsWithAPlacedFingerOrACancel) {
  qvfpdd_handle a = Open("Reader A");
  // What a capture thread leaves for the test. The fields are read after the join, and the initial
  // -1 stands out if the capture never stored a status.
  struct Outcome {
    int32_t status = -1;
    qvfpdd_capture_result r{};
    uint32_t size = 0;
  };
  auto start = [&](Outcome* o) {
    // The copy capture takes the pointer o and the handle by value, because start returns while
    // the thread still runs. The Outcome itself is not copied and has to outlive the thread.
    return std::thread([=] {
      qvfpdd_capture_settings s = Settings(QVMX_FID_ANSI_381);
      o->r = Result();
      std::vector<uint8_t> buf(50 + 64 * 80);
      o->size = static_cast<uint32_t>(buf.size());
      o->status = qvfpdd_capture(a, &s, QVFPDD_WAIT_FOREVER, &o->r, &o->size, buf.data());
    });
  };

  Outcome placed;
  std::thread t1 = start(&placed);
  // Returns once a capture is waiting on reader 0. Without this step the status query and the
  // finger could come before the capture had begun.
  ASSERT_EQ(qvfpdd_ctl_wait_for_captures(0, 1), 1);
  std::vector<uint8_t> rec(16);
  auto* st = reinterpret_cast<qvfpdd_status*>(rec.data());
  st->size = 16;
  EXPECT_EQ(qvfpdd_get_device_status(a, st), 0);
  EXPECT_EQ(st->reader_status, QVFPDD_READER_CAPTURING);
  EXPECT_EQ(qvfpdd_ctl_place_finger(0, 5), 0);
  t1.join();
  EXPECT_EQ(placed.status, 0);
  EXPECT_EQ(placed.r.word_12, QVFPDD_RESULT_GOOD);
  EXPECT_EQ(placed.r.image_delivered, 1u);
  EXPECT_EQ(placed.r.more[3], 5u);

  Outcome canceled;
  std::thread t2 = start(&canceled);
  // That a second capture waits at all shows the finger placed above served one capture and is
  // gone.
  ASSERT_EQ(qvfpdd_ctl_wait_for_captures(0, 1), 1);
  EXPECT_EQ(qvfpdd_cancel(a), 0);
  t2.join();
  // A cancelled capture still succeeds as a call; that it was cancelled shows only in word_12, and
  // the size comes back as 0.
  EXPECT_EQ(canceled.status, 0);
  EXPECT_EQ(canceled.r.word_12, QVFPDD_RESULT_CANCELED);
  EXPECT_EQ(canceled.r.image_delivered, 0u);
  EXPECT_EQ(canceled.size, 0u);

  // Without waiting and without a finger: at once, no image.
  qvfpdd_capture_settings s = Settings(QVMX_FID_ANSI_381);
  qvfpdd_capture_result r = Result();
  std::vector<uint8_t> buf(50 + 64 * 80);
  uint32_t size = static_cast<uint32_t>(buf.size());
  EXPECT_EQ(qvfpdd_capture(a, &s, 0, &r, &size, buf.data()), 0);
  EXPECT_EQ(r.word_12, QVFPDD_RESULT_NO_FINGER);
  EXPECT_EQ(r.image_delivered, 0u);
}

TEST_F(KitQvfpdd, ExitEndsAWaitingCapture) {
  qvfpdd_handle a = Open("Reader A");
  int32_t status = -1;
  std::thread t([&] {
    qvfpdd_capture_settings s = Settings(QVMX_FID_ANSI_381);
    qvfpdd_capture_result r = Result();
    std::vector<uint8_t> buf(50 + 64 * 80);
    uint32_t size = static_cast<uint32_t>(buf.size());
    status = qvfpdd_capture(a, &s, QVFPDD_WAIT_FOREVER, &r, &size, buf.data());
  });
  ASSERT_EQ(qvfpdd_ctl_wait_for_captures(0, 1), 1);
  // Exit itself has to wake the capture, which waits forever with no finger placed; otherwise the
  // join below would never return.
  EXPECT_EQ(qvfpdd_exit(), 0);
  t.join();
  // Unlike a cancel, which gives status 0 and a result word, an exit ends the capture with an
  // error status.
  EXPECT_EQ(status, QVFPDD_E_NOT_INITIALIZED);
  // The ended wait no longer counts: the reader is ready again.
  ASSERT_EQ(qvfpdd_init(), 0);
  // The reader is opened anew after the restart rather than reached through the handle from before
  // the exit.
  qvfpdd_handle again = Open("Reader A");
  std::vector<uint8_t> rec(16);
  auto* st = reinterpret_cast<qvfpdd_status*>(rec.data());
  st->size = 16;
  EXPECT_EQ(qvfpdd_get_device_status(again, st), 0);
  EXPECT_EQ(st->reader_status, QVFPDD_READER_READY);
}

TEST_F(KitQvfpdd, StreamFramesComeOnlyBetweenStartAndStop) {
  qvfpdd_handle a = Open("Reader A");
  qvfpdd_capture_settings s = Settings(QVMX_FID_ANSI_381);
  qvfpdd_capture_result r = Result();
  std::vector<uint8_t> buf(50 + 64 * 80);
  uint32_t size = static_cast<uint32_t>(buf.size());
  // Both the frame and the stop are refused before a stream has started, and the frame is refused
  // again after the stop at the end.
  EXPECT_EQ(qvfpdd_get_stream_image(a, &s, &r, &size, buf.data()), QVFPDD_E_NOT_STREAMING);
  EXPECT_EQ(qvfpdd_stop_stream(a), QVFPDD_E_NOT_STREAMING);
  ASSERT_EQ(qvfpdd_start_stream(a), 0);
  EXPECT_EQ(qvfpdd_start_stream(a), QVFPDD_E_BUSY);
  EXPECT_EQ(qvfpdd_capture(a, &s, 0, &r, &size, buf.data()), QVFPDD_E_BUSY) << "no capture while streaming";

  // A separate size variable for the query, so that size keeps the full capacity of buf for the
  // real frames.
  uint32_t none = 0;
  EXPECT_EQ(qvfpdd_get_stream_image(a, &s, &r, &none, nullptr), QVFPDD_MORE_DATA);
  // 36 + 14 bytes of ANSI headers and the pixels, 5170 in all, the same record size as for a
  // capture.
  EXPECT_EQ(none, 50u + 64 * 80);
  // No finger: a blank frame all the same.
  EXPECT_EQ(qvfpdd_get_stream_image(a, &s, &r, &size, buf.data()), 0);
  EXPECT_EQ(r.image_delivered, 1u);
  EXPECT_EQ(r.word_12, QVFPDD_RESULT_NO_FINGER);
  EXPECT_EQ(r.word_8, 0u);
  ASSERT_EQ(qvfpdd_ctl_place_finger(0, 3), 0);
  // The finger was placed while the stream was running, and the very next frame shows it.
  EXPECT_EQ(qvfpdd_get_stream_image(a, &s, &r, &size, buf.data()), 0);
  EXPECT_EQ(r.word_12, QVFPDD_RESULT_GOOD);
  EXPECT_GT(r.word_8, 0u);
  EXPECT_EQ(qvfpdd_stop_stream(a), 0);
  EXPECT_EQ(qvfpdd_get_stream_image(a, &s, &r, &size, buf.data()), QVFPDD_E_NOT_STREAMING);
}

TEST_F(KitQvfpdd, ParametersKeepTheirSizesAndRanges) {
  qvfpdd_handle a = Open("Reader A");
  struct Case {
    uint32_t id;
    std::vector<uint8_t> value;
    int32_t status;
  };
  // Accepted and refused values sit next to each other at the limits: sensitivity takes 9 but not
  // 10, the unique id takes 16 bytes but not 15, and the test mode takes one byte but not two.
  const Case cases[] = {
      {QVFPDD_PARAM_SENSITIVITY, {9}, 0},
      {QVFPDD_PARAM_SENSITIVITY, {10}, QVFPDD_E_INVALID_PARAMETER},
      {QVFPDD_PARAM_BRIGHTNESS, {255}, 0},
      {QVFPDD_PARAM_LIVENESS, {2}, QVFPDD_E_INVALID_PARAMETER},
      {QVFPDD_PARAM_UNIQUE_ID, std::vector<uint8_t>(16, 7), 0},
      {QVFPDD_PARAM_UNIQUE_ID, std::vector<uint8_t>(15, 7), QVFPDD_E_INVALID_PARAMETER},
      {QVFPDD_PARAM_TEST_MODE, {1}, 0},
      {QVFPDD_PARAM_TEST_MODE, {1, 0}, QVFPDD_E_INVALID_PARAMETER},
      {0x0101, {1}, QVFPDD_E_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // A copy, because the library gets a writable pointer; comparing it with c.value afterwards
    // shows whether the bytes were touched.
    std::vector<uint8_t> v = c.value;
    EXPECT_EQ(qvfpdd_set_parameter(a, c.id, static_cast<uint32_t>(v.size()), v.data()), c.status) << std::hex << c.id;
    EXPECT_EQ(v, c.value) << "the caller's bytes stay";
    if (c.status == 0) {
      std::vector<uint8_t> got(v.size());
      EXPECT_EQ(qvfpdd_get_parameter(a, c.id, static_cast<uint32_t>(got.size()), got.data()), 0);
      EXPECT_EQ(got, c.value);
    }
  }
  uint8_t one = 0;
  // Asking for a 16-byte value with room for 1 is refused instead of being cut short.
  EXPECT_EQ(qvfpdd_get_parameter(a, QVFPDD_PARAM_UNIQUE_ID, 1, &one), QVFPDD_E_INVALID_PARAMETER);
  EXPECT_EQ(qvfpdd_get_parameter(a, 0x0200, 1, &one), QVFPDD_E_NOT_SUPPORTED);
  EXPECT_EQ(qvfpdd_reset(a), 0);
  EXPECT_EQ(qvfpdd_get_parameter(a, QVFPDD_PARAM_SENSITIVITY, 1, &one), 0);
  // The table had set the sensitivity to 9, the last accepted value, so 5 can only come from the
  // reset.
  EXPECT_EQ(one, 5) << "reset restores the defaults";
}

TEST_F(KitQvfpdd, AScribblingReaderOverwritesTheBytesItWasGiven) {
  // The new text replaces both readers of the fixture and takes effect without another
  // qvfpdd_init. The scribble line stands before [reader], so it belongs to the library and not to
  // one reader.
  ASSERT_EQ(qvfpdd_ctl_configure("scribble_parameters = 1\n[reader]\nname = R\n"), 0);
  qvfpdd_handle h = Open("R");
  uint8_t v = 0x0F;
  EXPECT_EQ(qvfpdd_set_parameter(h, QVFPDD_PARAM_BRIGHTNESS, 1, &v), 0);
  // Every bit of the caller's byte is flipped, 0x0F to 0xF0, so a caller that goes on using its
  // buffer after the call is noticed.
  EXPECT_EQ(v, 0xF0);
  uint8_t got = 0;
  EXPECT_EQ(qvfpdd_get_parameter(h, QVFPDD_PARAM_BRIGHTNESS, 1, &got), 0);
  EXPECT_EQ(got, 0x0F) << "the value kept is the one given";
}

TEST_F(KitQvfpdd, CalibrationAndLedsFollowTheCapabilities) {
  qvfpdd_handle a = Open("Reader A");
  qvfpdd_handle b = Open("Reader B");
  // Only Reader B has has_calibration in its configuration, and only Reader A has an
  // indicator_type, hence the opposite answers for calibration and LEDs.
  EXPECT_EQ(qvfpdd_calibrate(a), QVFPDD_E_NOT_SUPPORTED);
  EXPECT_EQ(qvfpdd_calibrate(b), 0);
  EXPECT_EQ(qvfpdd_led_ctrl(a, 0, 1), 0);
  EXPECT_EQ(qvfpdd_led_config(a, 1, 1), QVFPDD_E_NOT_SUPPORTED) << "reader A has one LED";
  EXPECT_EQ(qvfpdd_led_ctrl(b, 0, 1), QVFPDD_E_NOT_SUPPORTED);
  uint32_t version = 0;
  EXPECT_EQ(qvfpdd_version(&version), 0);
  EXPECT_EQ(version, 0x00010000u);
  EXPECT_EQ(qvfpdd_capture_async(b, nullptr, 0, nullptr), QVFPDD_E_NOT_SUPPORTED);
}

TEST_F(KitQvfpdd, ConfigurationTextIsCheckedLineByLine) {
  struct Case {
    const char* text;
    // 0 for an accepted text, otherwise the number of the refused line counted from 1.
    int bad_line;
  };
  const Case cases[] = {
      {"# only a comment\n\n", 0},
      {"finger = wait\n[reader]\nname = x\n", 0},
      {"[reader]\nvendor_id = 0x10000\n", 2},
      {"[reader]\nhardware = 1.2\n", 2},
      {"[reader]\nhardware = 1.2.3.4\n", 2},
      {"[reader]\nresolutions = 500, 0\n", 2},
      {"[reader]\nvendor_data = 123\n", 2},
      {"[reader]\nwidth = 8\n", 2},
      {"[reader]\nfinger = sometimes\n", 2},
      {"[reader]\nno equals sign\n", 2},
      {"name = outside a reader\n", 1},
      {"[reader]\n\n# c\ncolour = blue\n", 4},
      {"[script]\nqvfpdd_init = 0x80090001 -1 0 2\n", 0},
      {"[script]\nqvfpdd_init = 1 2 3\n", 2},
      {"[script]\nqvfpdd_init =\n", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(qvfpdd_ctl_configure(c.text), c.bad_line) << c.text;
  // Each accepted text replaces the whole configuration, and the last accepted row holds just a
  // [script] section.
  EXPECT_EQ(qvfpdd_ctl_reader_count(), 0) << "the last good configuration has no reader";
  ASSERT_EQ(qvfpdd_ctl_configure(kTwoReaders), 0);
  EXPECT_EQ(qvfpdd_ctl_configure("[reader]\nname = y\nbad\n"), 3);
  EXPECT_EQ(qvfpdd_ctl_reader_count(), 2) << "a bad text changes nothing";
}

TEST_F(KitQvfpdd, ScriptsAnswerInsteadOfTheWorkAndCallsAreRecorded) {
  qvfpdd_ctl_reset();
  // The arguments after the name are the status, the size to report, when to answer and how many
  // calls to serve.
  qvfpdd_ctl_script("qvfpdd_query_devices", QVFPDD_MORE_DATA, 7, kBefore, 1);
  uint32_t count = 0;
  EXPECT_EQ(qvfpdd_query_devices(&count, nullptr), QVFPDD_MORE_DATA);
  EXPECT_EQ(count, 7u);
  std::vector<qvfpdd_device_info> records(2);
  for (auto& r : records) r.size = 1452;
  // Marks the second record before the call, so the recorded bytes can be told from what the
  // library writes into the records.
  records[1].name[3] = 'q';
  count = 2;
  EXPECT_EQ(qvfpdd_query_devices(&count, records.data()), 0) << "the script served one call";
  EXPECT_EQ(qvfpdd_ctl_call_count("qvfpdd_query_devices"), 2);
  uint64_t arg = 0;
  // Index -1 is the latest call and argument 0 its count as passed in, 2, not the 7 the scripted
  // call reported.
  ASSERT_EQ(qvfpdd_ctl_call_arg("qvfpdd_query_devices", -1, 0, &arg), 1);
  EXPECT_EQ(arg, 2u);
  std::vector<uint8_t> blob(2 * 1452);
  EXPECT_EQ(qvfpdd_ctl_call_blob("qvfpdd_query_devices", -1, 0, blob.data(), blob.size()), 2 * 1452);
  // The second record starts at 1452, its name follows the 4-byte size field, and the mark is the
  // character at index 3.
  EXPECT_EQ(blob[1452 + 4 + 3], 'q') << "the records as the caller passed them";

  // After the work: the status is overridden, the work done.
  qvfpdd_ctl_script("qvfpdd_open_ext", -5, 0x77, kAfter, 1);
  qvfpdd_handle h = 0;
  EXPECT_EQ(qvfpdd_open_ext("Reader A", 0, &h), -5);
  // The script's size value takes the place of the real handle, just as it replaced the count
  // above.
  EXPECT_EQ(h, 0x77u);
}

// Uses no fixture, so the log holds the three calls made here and nothing from a SetUp or
// TearDown. Their statuses are ignored because only the names are logged.
TEST(KitQvfpddLog, EveryEntryPointCallIsAppendedToTheCallLog) {
  char path[] = "/tmp/qvfpdd_log_XXXXXX";
  // mkstemp creates the file under a unique name and opens it; the test needs just the path, so
  // the descriptor is closed again.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("QVFPDD_CALL_LOG", path, 1);
  qvfpdd_init();
  uint32_t count = 0;
  qvfpdd_query_devices(&count, nullptr);
  qvfpdd_exit();
  // Removed before the checks, so later tests in this process do not go on appending to the file.
  unsetenv("QVFPDD_CALL_LOG");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The text has been read into memory by now, so the file can go before the comparison and is not
  // left behind if that fails.
  unlink(path);
  EXPECT_EQ(text.str(), "qvfpdd_init\nqvfpdd_query_devices\nqvfpdd_exit\n");
}

}  // namespace
