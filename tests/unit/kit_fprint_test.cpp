// The libfprint reader library without the module: the texts it writes into device records
// (which the module must take as they are), libfprint's errors as statuses, and its own exit
// with a capture waiting on libfprint's virtual image device, and a storm of cancels.
#include <fprint.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "errors.h"
#include "library.h"
#include "qvfprint_kit.h"
#include "reader/modified_utf8.h"
#include "texts.h"

namespace {

// Both texts are std::string, so they carry their own length and an input may hold a NUL in its
// middle, as the six bytes of ControlsBecomeSpaces do. The capacity is that of the whole record
// field, terminator included: 4 leaves room for "abc".
struct TextCase {
  const char* name;
  std::string in;
  size_t capacity;
  std::string out;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe the
// parameter; without it a failing case would show up as a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RecordTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordTexts, AreValidForJavaAsWrittenAndCutAtACharacter) {
  const TextCase& c = GetParam();
  const std::string text = qvfprint::RecordText(c.in, c.capacity);
  EXPECT_EQ(text, c.out);
  // Strictly less, so that one byte of the field is left for the terminator.
  EXPECT_LT(text.size(), c.capacity);
  // Put into a record field, the module's repair for Java finds nothing to change.
  std::string field(c.capacity, '\x7F');
  // The field starts out full of 0x7F, so a missing terminator would let those bytes follow the
  // text into the result below and the comparison would fail.
  qvfprint::PutRecordText(&field[0], c.capacity, c.in);
  EXPECT_EQ(qv::reader::ModifiedUtf8(field.data(), field.size()), text);
}

// U+FFFD in UTF-8, three bytes long, so one bad input byte grows to three in the output and counts
// as three against the capacity.
const std::string kReplacement = "\xEF\xBF\xBD";

// ACharacterNeverSplit shows the cut: "ab" and the three-byte character make 5 bytes, which with
// the terminator need 6, so at capacity 5 the whole character goes and "ab" is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTexts,
    ::testing::Values(TextCase{"Ascii", "Virtual image device for debugging", 128, "Virtual image device for debugging"},
                      TextCase{"CutAtTheField", "abcdef", 4, "abc"},
                      TextCase{"TwoAndThreeByteCharacters", "\xC3\xA9t\xE2\x82\xAC", 16, "\xC3\xA9t\xE2\x82\xAC"},
                      TextCase{"ACharacterNeverSplit", "ab\xE2\x82\xAC", 5, "ab"},
                      TextCase{"FourByteCharacterReplaced", "x\xF0\x9F\x98\x80y", 16, "x" + kReplacement + "y"},
                      TextCase{"InvalidBytesReplaced", "a\xFF\x80z", 16, "a" + kReplacement + kReplacement + "z"},
                      // Each byte of an overlong NUL and of a surrogate written as UTF-8.
                      TextCase{"OverlongAndSurrogateReplaced", "\xC0\x80\xED\xA0\x80", 32,
                               kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
                      TextCase{"ControlsBecomeSpaces", std::string("a\0b\tc\n", 6), 16, "a b c "},
                      TextCase{"Empty", "", 8, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Code 77 stands for a retry code the mapping does not know; it has to fall back to the general
// status of its own domain.
TEST(FprintErrors, EachLibfprintErrorHasItsDocumentedStatus) {
  struct Case {
    GQuark domain;
    int code;
    int32_t status;
  };
  const Case cases[] = {
      {FP_DEVICE_RETRY, FP_DEVICE_RETRY_GENERAL, QVFPRINT_E_RETRY},
      {FP_DEVICE_RETRY, FP_DEVICE_RETRY_TOO_SHORT, QVFPRINT_E_RETRY_TOO_SHORT},
      {FP_DEVICE_RETRY, FP_DEVICE_RETRY_CENTER_FINGER, QVFPRINT_E_RETRY_CENTER},
      {FP_DEVICE_RETRY, FP_DEVICE_RETRY_REMOVE_FINGER, QVFPRINT_E_RETRY_REMOVE},
      {FP_DEVICE_RETRY, 77, QVFPRINT_E_RETRY},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_GENERAL, QVFPRINT_E_DEVICE},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_NOT_SUPPORTED, QVFPDD_E_NOT_SUPPORTED},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_NOT_OPEN, QVFPDD_E_INVALID_HANDLE},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_ALREADY_OPEN, QVFPDD_E_BUSY},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_BUSY, QVFPDD_E_BUSY},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_PROTO, QVFPRINT_E_DEVICE},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_DATA_FULL, QVFPRINT_E_DEVICE},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_REMOVED, QVFPRINT_E_REMOVED},
      {FP_DEVICE_ERROR, FP_DEVICE_ERROR_TOO_HOT, QVFPRINT_E_DEVICE},
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, QVFPDD_E_NOT_SUPPORTED},
      {G_IO_ERROR, G_IO_ERROR_FAILED, QVFPRINT_E_DEVICE},
  };
  // The domain has to take part in the lookup, because the domains number their codes
  // independently: the general retry, the general device error and G_IO_ERROR_FAILED are all 0.
  for (const Case& c : cases)
    EXPECT_EQ(qvfprint::StatusForError(c.domain, c.code), c.status) << g_quark_to_string(c.domain) << " " << c.code;
}

TEST(FprintErrors, TheLastErrorBelongsToTheThreadAndItsLastCall) {
  std::string text;
  qvfprint::ClearLastError();
  EXPECT_EQ(qvfprint::LastError(&text), 0);
  EXPECT_EQ(text, "");
  // Fail does two jobs at once: it returns the mapped status for the caller to pass on and keeps
  // that status with a text, which LastError then hands out.
  EXPECT_EQ(qvfprint::Fail(FP_DEVICE_ERROR, FP_DEVICE_ERROR_PROTO, "protocol error"), QVFPRINT_E_DEVICE);
  EXPECT_EQ(qvfprint::LastError(&text), QVFPRINT_E_DEVICE);
  EXPECT_NE(text.find("protocol error"), std::string::npos);
  EXPECT_NE(text.find(g_quark_to_string(FP_DEVICE_ERROR)), std::string::npos);
  // This thread starts while the main thread still has its error recorded, so a process-wide
  // variable would show up here as a nonzero status.
  std::thread other([] {
    std::string t;
    EXPECT_EQ(qvfprint::LastError(&t), 0) << "another thread has its own";
  });
  other.join();
  qvfprint::ClearLastError();
  EXPECT_EQ(qvfprint::LastError(&text), 0);
}

// The virtual image device's socket, and the library initialised with it: the one reader's
// handle.
qvfpdd_handle InitAndOpenVirtual(qvfprint::Library& lib) {
  const std::string socket = ::testing::TempDir() + "/kit_fprint_" + std::to_string(getpid()) + ".sock";
  setenv("FP_VIRTUAL_IMAGE", socket.c_str(), 1);
  EXPECT_EQ(lib.Init(), QVFPDD_OK);
  qvfpdd_device_info record;
  memset(&record, 0, sizeof record);
  record.size = sizeof record;
  uint32_t count = 1;
  EXPECT_EQ(lib.QueryDevices(&count, &record), QVFPDD_OK);
  EXPECT_EQ(count, 1u);
  qvfpdd_handle h = 0;
  EXPECT_EQ(lib.Open(record.name, 0, &h), QVFPDD_OK);
  return h;
}

// A capture without an image buffer (none comes: nobody feeds the device); its status.
int32_t CaptureNothing(qvfprint::Library& lib, qvfpdd_handle h, uint32_t wait_ms, qvfpdd_capture_result* result) {
  qvfpdd_capture_settings settings = {sizeof settings, QVMX_FID_ANSI_381, 0, 0};
  memset(result, 0, sizeof *result);
  result->size = sizeof *result;
  uint32_t size = 0;
  return lib.Capture(h, &settings, wait_ms, false, result, &size, nullptr);
}

TEST(FprintLibrary, ExitEndsAWaitingCaptureAndJoinsItsThread) {
  qvfprint::Library& lib = qvfprint::Library::Instance();
  for (int round = 0; round < 2; ++round) {  // and the library starts again after its exit
    const qvfpdd_handle h = InitAndOpenVirtual(lib);
    ASSERT_FALSE(HasFailure());
    int32_t status = -1;
    qvfpdd_capture_result result;
    std::thread capture([&] { status = CaptureNothing(lib, h, QVFPDD_WAIT_FOREVER, &result); });
    ASSERT_EQ(lib.WaitReady(h, 10000), QVFPDD_OK);
    EXPECT_EQ(lib.Exit(), QVFPDD_OK);
    capture.join();
    EXPECT_EQ(status, QVFPDD_OK);
    EXPECT_EQ(result.word_12, QVFPDD_RESULT_CANCELED);
    EXPECT_EQ(result.image_delivered, 0u);
    EXPECT_EQ(lib.Close(h), QVFPDD_E_NOT_INITIALIZED);
  }
}

// One thread cancels in a loop while another captures again and again with a 200 ms wait:
// each cancel request holds a GLib source until the GLib thread runs it, so at most one may
// be pending for the reader (memory stays flat, and the capture's own start is not queued
// behind a flood of them); every capture ends, cancelled or with no finger. The storm lasts
// five captures, and stops early once a second cancel is seen pending (bounded either way).
TEST(FprintLibrary, ACancelStormKeepsOneCancelPendingAndEveryCaptureEnds) {
  qvfprint::Library& lib = qvfprint::Library::Instance();
  const qvfpdd_handle h = InitAndOpenVirtual(lib);
  ASSERT_FALSE(HasFailure());
  std::atomic<bool> storming{true};
  std::atomic<int> captures{0};
  int cancelled = 0, other = 0;
  std::thread capturer([&] {
    while (storming.load()) {
      qvfpdd_capture_result result;
      const int32_t status = CaptureNothing(lib, h, 200, &result);
      ++captures;
      if (status == QVFPDD_OK && result.word_12 == QVFPDD_RESULT_CANCELED) ++cancelled;
      else if (status != QVFPDD_OK || result.word_12 != QVFPDD_RESULT_NO_FINGER) ++other;
    }
  });
  int most_pending = 0;
  for (long i = 0; i < 5000000 && captures.load() < 5 && most_pending <= 1; ++i) {
    EXPECT_EQ(lib.Cancel(h), QVFPDD_OK);
    most_pending = std::max(most_pending, lib.PendingCancels());
  }
  storming = false;
  capturer.join();
  EXPECT_LE(most_pending, 1);
  EXPECT_GT(cancelled, 0) << "the storm reached no capture";
  EXPECT_EQ(other, 0) << "of " << captures.load() << " captures";
  EXPECT_EQ(lib.Exit(), QVFPDD_OK);
  EXPECT_EQ(lib.PendingCancels(), 0);
}

}  // namespace
