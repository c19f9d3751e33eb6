// The libfprint reader library through the real module in a JVM, over libfprint's virtual
// image device (a Unix socket in this process's temporary directory, fed by the test after
// the reader is open): enumeration and open by name, capabilities and status, the image
// object holding exactly the pixels sent, cancel and close while a capture waits, a wait
// that runs out, the device's retry, error and removal commands and a dropped connection,
// three threads on two readers, exit while a capture waits, and init and exit repeated. Each test runs in its own
// process with its own socket; no test needs D-Bus, udev or fprintd.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "fprint_support.h"
#include "harness/jvm.h"
#include "harness/objects.h"
#include "qv_heap.h"
#include "reader_support.h"
#include "trc3_reader.h"

using namespace qvtest;
using namespace readertest;
using namespace fprinttest;

namespace {

constexpr int kVirtualImageFeatures = 0x207;  // what libfprint 1.94 gives its virtual image device

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

jint ViewInt(jobject image, const char* field) { return GetInt(FidView(image, 0), field); }

// Starts a capture on a thread of its own; Finish() joins it and gives its status.
class Capturing {
 public:
  Capturing(jlong handle, jint format, jint wait_ms, jint first_size = 0, jint finger_position = 0)
      : thread_([=] {
          // The objects are made on the capture's own thread: local references are per thread.
          CaptureOut out;
          status_ = Capture(handle, first_size, format, 0, finger_position, wait_ms, out.result, out.quality,
                            out.image);
          last_error_ = LastError(&last_text_);
          result_ = out.Result();
          GetBytes(out.image, "m_data", &no_image_);
          if (!no_image_) {
            pixels_ = ViewPixels(out.image);
            width_ = ViewInt(out.image, "width");
            height_ = ViewInt(out.image, "height");
            finger_ = ViewInt(out.image, "finger_position");
            resolution_ = GetInt(out.image, "scan_resolution");
            record_ = GetBytes(out.image).size();
          }
        }) {}
  jint Finish() {
    thread_.join();
    return status_;
  }
  jint result() const { return result_; }
  bool no_image() const { return no_image_; }
  const Bytes& pixels() const { return pixels_; }
  jint width_ = 0, height_ = 0, finger_ = 0, resolution_ = 0;
  size_t record_ = 0;
  int32_t last_error_ = -1;
  std::string last_text_;

 private:
  jint status_ = -1, result_ = -1;
  bool no_image_ = false;
  Bytes pixels_;
  JavaThread thread_;
};

// The virtual image reader of this process, open, with the test connected to it.
class VirtualReader : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualImage::Enable();
    h = OpenVirtualImage(&device);
  }
  VirtualImage device;
  jlong h = 0;
};

// A capture on `handle` fed with a synthetic finger once the device asks for it: the image
// object holds exactly the pixels sent.
void CaptureFed(jlong handle, VirtualImage* device, uint64_t finger, uint64_t impression = 0) {
  constexpr uint32_t kW = 256, kH = 300;
  const Bytes sent = Finger(finger, impression, kW, kH);
  Capturing capture(handle, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(handle), kOk);
  ASSERT_TRUE(device->SendImage(kW, kH, sent));
  ASSERT_EQ(capture.Finish(), kOk) << capture.last_text_;
  EXPECT_EQ(capture.result(), kResultGood);
  EXPECT_TRUE(capture.pixels() == sent) << "finger " << finger;
}

// ---- enumeration, open, capabilities, status ---------------------------------------------

TEST(FprintEnumeration, TheVirtualReaderIsListedWithItsDriverAndOpensByItsName) {
  VirtualImage::Enable();
  ASSERT_TRUE(readertest::Init() == kOk);
  jobject count = NewIntHolder(4);
  jobjectArray descriptions = NewDescriptions(4);
  jobjectArray codes_1448 = NewIntHolders(4, -1), codes_1444 = NewIntHolders(4, -1);
  ASSERT_EQ(QueryDevices(count, descriptions, codes_1448, codes_1444), kOk);
  ASSERT_EQ(GetInt(count, "value"), 1);
  jobject d = Element(descriptions, 0);
  jobject id = GetObject(d, "id", "Lcom/quenvora/kovirel/Reader$Id;");
  const std::string name = "Virtual image device for debugging [virtual_image 0]";
  EXPECT_EQ(StringField(d, "name"), U16(name));
  EXPECT_EQ(StringField(d, "serial_number"), u"0");
  EXPECT_EQ(StringField(id, "vendor_name"), u"virtual_image");
  EXPECT_EQ(StringField(id, "product_name"), u"Virtual image device for debugging");
  EXPECT_EQ(GetInt(Element(codes_1444, 0), "value"), kVirtualImageFeatures) << "libfprint's feature bits";
  EXPECT_EQ(GetInt(Element(codes_1448, 0), "value"), 0) << "scan type: swipe";

  jobject holder = NewLongHolder(0);
  EXPECT_EQ(Open("Virtual image device for debugging", 0, holder), kFpNoDevice) << "the whole name only";
  EXPECT_EQ(GetLong(holder, "value"), 0);
  ASSERT_EQ(Open(name.c_str(), 0, holder), kOk);
  const jlong h = GetLong(holder, "value");
  EXPECT_EQ(Open(name.c_str(), 0, NewLongHolder(0)), kFpBusy) << "libfprint opens a device once";

  jobject caps = NewCapabilities();
  ASSERT_EQ(GetCapabilities(h, caps), kOk);
  EXPECT_TRUE(GetBoolean(caps, "can_capture"));
  EXPECT_TRUE(GetBoolean(caps, "can_stream"));
  EXPECT_TRUE(GetBoolean(caps, "can_match"));
  EXPECT_TRUE(GetBoolean(caps, "can_identify"));
  EXPECT_FALSE(GetBoolean(caps, "has_fingerprint_storage"));
  EXPECT_FALSE(GetBoolean(caps, "has_calibration"));
  EXPECT_EQ(GetInts(caps, "resolutions"), std::vector<jint>{500}) << "no image yet: 500 ppi";

  jobject status = NewReaderStatus();
  jobject reader_status = NewIntHolder(-1);
  ASSERT_EQ(GetStatus(h, status, reader_status), kOk);
  EXPECT_EQ(GetInt(reader_status, "value"), 0) << "ready";
  EXPECT_FALSE(GetBoolean(status, "finger_detected"));
  EXPECT_EQ(GetBytes(status, "vendor_data").size(), 4u) << "libfprint's finger status flags";

  // What libfprint cannot do is never reported as done.
  struct Case {
    const char* what;
    jint status;
  };
  jbyteArray one = NewBytes(Bytes{7});
  const Case cases[] = {
      {"reset", Reset(h)},
      {"calibrate", Calibrate(h)},
      {"set parameter", SetParameter(h, 0x0104, one)},
      {"get parameter", GetParameter(h, 0x0104, NewParameter())},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, kFpNotSupported) << c.what;

  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Close(h), kFpInvalidHandle);
  ASSERT_EQ(Open(name.c_str(), 0, holder), kOk) << "closed, it opens again";
  EXPECT_EQ(Close(GetLong(holder, "value")), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

TEST(FprintEnumeration, WithoutAReaderTheLibraryLoadsAndListsNone) {
  unsetenv("FP_VIRTUAL_IMAGE");
  ASSERT_EQ(readertest::Init(), kOk);
  ASSERT_TRUE(FprintLibraryLoaded());
  jobject count = NewIntHolder(0);
  EXPECT_EQ(QueryDevices(count, NewDescriptions(0), NewIntHolders(0), NewIntHolders(0)), kOk);
  EXPECT_EQ(GetInt(count, "value"), 0);
  EXPECT_EQ(Open("Virtual image device for debugging [virtual_image 0]", 0, NewLongHolder(0)), kFpNoDevice);
  EXPECT_EQ(readertest::Exit(), kOk);
}

// ---- capture -----------------------------------------------------------------------------

struct ImageCase {
  const char* name;
  jint format;
  uint32_t width, height;
  jint first_size;  // the module's first buffer; too small, the library asks for more
  jint finger_position;
  size_t header;    // record bytes before the pixels
};

// Test names carry the case's name, not its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class FprintCapture : public VirtualReader, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FprintCapture, TheImageObjectHoldsExactlyThePixelsSent) {
  const ImageCase& c = GetParam();
  // Two fingers in a row over one connection: the second capture is as good as the first.
  for (uint64_t finger = 1; finger <= 2; ++finger) {
    const Bytes sent = Finger(finger, 0, c.width, c.height);
    Capturing capture(h, c.format, kWaitForever, c.first_size, c.finger_position);
    ASSERT_EQ(WaitReady(h), kOk);
    ASSERT_TRUE(device.SendImage(c.width, c.height, sent));
    ASSERT_EQ(capture.Finish(), kOk) << capture.last_text_;
    EXPECT_EQ(capture.result(), kResultGood);
    ASSERT_FALSE(capture.no_image());
    EXPECT_EQ(capture.width_, static_cast<jint>(c.width));
    EXPECT_EQ(capture.height_, static_cast<jint>(c.height));
    EXPECT_EQ(capture.resolution_, 500) << "libfprint reports no resolution for it";
    EXPECT_EQ(capture.finger_, c.finger_position);
    EXPECT_EQ(capture.record_, c.header + sent.size());
    EXPECT_TRUE(capture.pixels() == sent) << "finger " << finger;
  }
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FprintCapture,
    ::testing::Values(ImageCase{"Ansi381", kAnsi381, 256, 300, 0, 2, 36 + 14},
                      ImageCase{"Iso19794_4", kIso19794_4, 320, 400, 0, 0, 32 + 14},
                      ImageCase{"AnsiBufferBigEnough", kAnsi381, 300, 280, 1 << 20, 7, 36 + 14}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

using FprintCaptureEnds = VirtualReader;

TEST_F(FprintCaptureEnds, ACancelFromAnotherThreadEndsTheWaitWithTheCancelledResult) {
  Capturing capture(h, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  jint cancel = -1;
  JavaThread canceller([&] { cancel = Cancel(h); });
  canceller.join();
  EXPECT_EQ(cancel, kOk);
  EXPECT_EQ(capture.Finish(), kOk);
  EXPECT_EQ(capture.result(), kResultCanceled);
  EXPECT_TRUE(capture.no_image());
  CaptureFed(h, &device, 3);  // the reader goes on capturing
  EXPECT_EQ(readertest::Exit(), kOk);
}

TEST_F(FprintCaptureEnds, CloseWhileACaptureWaitsEndsItAndClosesTheReader) {
  Capturing capture(h, kIso19794_4, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(capture.Finish(), kOk);
  EXPECT_EQ(capture.result(), kResultCanceled);
  EXPECT_TRUE(capture.no_image());
  CaptureOut out;
  EXPECT_EQ(Capture(h, 0, kAnsi381, 0, 0, 0, out.result, out.quality, out.image), kFpInvalidHandle);
  EXPECT_EQ(readertest::Exit(), kOk);
}

TEST_F(FprintCaptureEnds, AWaitThatRunsOutGivesNoFingerAndNoImage) {
  Capturing capture(h, kAnsi381, 50);
  EXPECT_EQ(capture.Finish(), kOk);
  EXPECT_EQ(capture.result(), kResultNoFinger);
  EXPECT_TRUE(capture.no_image());
  EXPECT_EQ(readertest::Exit(), kOk);
}

// The module's exit ends a capture waiting for a finger through the library's cancel, with
// nobody else cancelling, and then exits the library.
TEST_F(FprintCaptureEnds, ExitCancelsAWaitingCaptureThenExitsTheLibrary) {
  Capturing capture(h, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
  EXPECT_EQ(capture.Finish(), kOk);
  EXPECT_EQ(capture.result(), kResultCanceled);
  EXPECT_TRUE(capture.no_image());
  EXPECT_EQ(WaitReady(h, 0), kFpNotInitialized) << "the library has been exited (it stays mapped: never unloaded)";
}

// ---- the device failing mid-capture ------------------------------------------------------

struct FaultCase {
  const char* name;
  int32_t command, code;
  int32_t status;
  const char* domain;  // in the library's last-error text
  bool reader_goes_on;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FprintFault : public VirtualReader, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FprintFault, GivesItsStatusAndTheGlibErrorNeverAHangOrSuccess) {
  const FaultCase& c = GetParam();
  Capturing capture(h, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  ASSERT_TRUE(device.SendCommand(c.command, c.code));
  EXPECT_EQ(capture.Finish(), c.status);
  EXPECT_TRUE(capture.no_image());
  EXPECT_EQ(capture.last_error_, c.status) << "the capture thread's last error";
  EXPECT_NE(capture.last_text_.find(c.domain), std::string::npos) << capture.last_text_;
  if (c.reader_goes_on) {
    CaptureFed(h, &device, 4, 1);
  } else {
    CaptureOut out;
    EXPECT_EQ(Capture(h, 0, kAnsi381, 0, 0, kWaitForever, out.result, out.quality, out.image), c.status)
        << "a device that is gone does not wait";
    EXPECT_EQ(GetStatus(h, NewReaderStatus(), NewIntHolder()), c.status);
    jobject count = NewIntHolder(1);
    EXPECT_EQ(QueryDevices(count, NewDescriptions(1), NewIntHolders(1), NewIntHolders(1)), kOk);
    EXPECT_EQ(GetInt(count, "value"), 0) << "a device that is gone is not listed";
  }
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FprintFault,
    ::testing::Values(FaultCase{"RetryGeneral", -1, 0, kFprintRetry, "retry", true},
                      FaultCase{"RetryTooShort", -1, 1, kFprintRetryTooShort, "retry", true},
                      FaultCase{"RetryCenter", -1, 2, kFprintRetryCenter, "retry", true},
                      FaultCase{"RetryRemoveFinger", -1, 3, kFprintRetryRemove, "retry", true},
                      FaultCase{"ErrorProtocol", -2, 5, kFprintDevice, "device - error", true},
                      FaultCase{"ErrorGeneral", -2, 0, kFprintDevice, "device - error", true},
                      FaultCase{"ErrorNotSupported", -2, 1, kFpNotSupported, "device - error", true},
                      FaultCase{"Removed", -5, 0, kFprintRemoved, "device - error", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// libfprint's virtual device treats a dropped connection as no finger yet and listens for the
// next client, as a sensor waits for the next finger: the capture neither fails nor succeeds,
// and goes on waiting until a finger comes, its wait runs out, or it is cancelled.
using FprintFaultConnection = VirtualReader;

TEST_F(FprintFaultConnection, ADroppedConnectionLeavesTheCaptureWaitingUntilItsWaitRunsOut) {
  {
    Capturing capture(h, kAnsi381, 100);
    ASSERT_EQ(WaitReady(h), kOk);
    device.Disconnect();
    EXPECT_EQ(capture.Finish(), kOk);
    EXPECT_EQ(capture.result(), kResultNoFinger);
    EXPECT_TRUE(capture.no_image());
  }
  ASSERT_TRUE(device.Connect());
  CaptureFed(h, &device, 5);  // a new client feeds the same reader
  EXPECT_EQ(readertest::Exit(), kOk);
}

// ---- the trace -------------------------------------------------------------------------

// The scope and message records of this process's trace file, as ">name", "<" and "U:text".
std::vector<std::string> TraceEvents(const std::string& file) {
  trc3::Trace trace;
  EXPECT_TRUE(trc3::ReadFile(file, QVTraceNS::DefaultTraceKey(), &trace)) << file;
  std::vector<std::string> events;
  for (const trc3::Record& r : trace.records) {
    if (r.type == trc3::kEnter) events.push_back(">" + r.payload);
    if (r.type == trc3::kLeave) events.push_back("<");
    if (r.type == trc3::kMessage) events.push_back("U:" + r.payload);
  }
  return events;
}

TEST(FprintTrace, TheGlibErrorOfAFailingCallIsWrittenIntoItsScope) {
  const std::string file = TempDir() + "/fprint.trc3", reg = TempDir() + "/trace.reg";
  std::ofstream(reg, std::ios::trunc) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
                                         "\"DoTrace\"=dword:00000001\r\n"
                                         "\"FileName\"=\""
                                      << file << "\"\r\n";
  setenv("QV_REGISTRY", reg.c_str(), 1);
  VirtualImage::Enable();
  VirtualImage device;
  const jlong h = OpenVirtualImage(&device);
  CaptureFed(h, &device, 7);
  Capturing bad(h, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  ASSERT_TRUE(device.SendCommand(-2, 5));
  ASSERT_EQ(bad.Finish(), kFprintDevice);
  EXPECT_EQ(Reset(h), kFpNotSupported);  // not a GLib error: nothing to explain
  EXPECT_EQ(readertest::Exit(), kOk);

  const std::vector<std::string> events = TraceEvents(file);
  std::vector<std::string> captures;  // what each capture scope held
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] != ">QvfpddCapture" && events[i] != ">QvfpddReset") continue;
    std::string inside;
    for (size_t j = i + 1; j < events.size() && events[j] != "<"; ++j) inside += events[j];
    captures.push_back(events[i] + "|" + inside);
  }
  ASSERT_EQ(captures.size(), 3u);
  EXPECT_EQ(captures[0], ">QvfpddCapture|") << "a capture that succeeds has nothing to explain";
  EXPECT_EQ(captures[1].rfind(">QvfpddCapture|U:fp - device - error - quark 5: ", 0), 0u) << captures[1];
  EXPECT_EQ(captures[2], ">QvfpddReset|");
}

// ---- init and exit -----------------------------------------------------------------------

// One whole session: init, enumerate, open, a capture cancelled while it waits, close, exit.
// (libfprint takes about 100 ms to open the virtual device and as long to close it.)
void Session() {
  VirtualImage device;
  const jlong h = OpenVirtualImage(&device);
  Capturing capture(h, kAnsi381, kWaitForever);
  ASSERT_EQ(WaitReady(h), kOk);
  EXPECT_EQ(Cancel(h), kOk);
  EXPECT_EQ(capture.Finish(), kOk);
  EXPECT_EQ(capture.result(), kResultCanceled);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

TEST(FprintLifecycle, InitAndExitRepeatedKeepNativeMemorySteady) {
  VirtualImage::Enable();
  for (int i = 0; i < 3; ++i) Session();  // what libfprint and GLib keep for good is made here
  const size_t before = mallinfo2().uordblks;
  constexpr int kSessions = 8, kBare = 40;
  for (int i = 0; i < kSessions && !HasFailure(); ++i) Session();
  // Init and exit alone: the GLib thread, the FpContext and its enumeration.
  for (int i = 0; i < kBare && !HasFailure(); ++i) {
    ASSERT_EQ(readertest::Init(), kOk);
    jobject count = NewIntHolder(0);
    EXPECT_EQ(QueryDevices(count, NewDescriptions(0), NewIntHolders(0), NewIntHolders(0)), kMoreData);
    EXPECT_EQ(GetInt(count, "value"), 1);
    ASSERT_EQ(readertest::Exit(), kOk);
  }
  const size_t after = mallinfo2().uordblks;
  const long growth = static_cast<long>(after) - static_cast<long>(before);
  // An FpContext with its device (some kilobytes) or the library's thread state lost once
  // per init would add far more than this; what the JVM allocates for the threads it
  // attaches stays well below it.
  if (QV_HEAP_COUNTED) EXPECT_LT(growth, 32 * 1024) << "heap growth over " << kSessions + kBare << " inits";
}

// ---- threads -----------------------------------------------------------------------------

// libfprint makes one virtual image device per process; its second reader here is the
// virtual matching device, which delivers no images: a capture there is refused at once.
TEST(FprintThreads, TwoCapturesAndACancelFromThreeThreadsNeverWaitOnEachOther) {
  VirtualImage::Enable(true);
  VirtualImage device;
  const jlong image_reader = OpenVirtualImage(&device);
  const std::string matcher = ReaderOfDriver("virtual_device");
  jobject holder = NewLongHolder(0);
  ASSERT_EQ(Open(matcher.c_str(), 0, holder), kOk);
  const jlong match_reader = GetLong(holder, "value");

  for (int round = 0; round < 2; ++round) {
    Capturing waiting(image_reader, kAnsi381, kWaitForever);
    ASSERT_EQ(WaitReady(image_reader), kOk);
    // A second thread: captures on both readers answer at once while the first waits.
    jint busy = -1, refused = -1, status = -1, reader_status = -1, caps = -1;
    bool can_capture = true;
    JavaThread second([&] {
      CaptureOut a, b;
      busy = Capture(image_reader, 0, kAnsi381, 0, 0, kWaitForever, a.result, a.quality, a.image);
      refused = Capture(match_reader, 0, kAnsi381, 0, 0, kWaitForever, b.result, b.quality, b.image);
      jobject holder = NewIntHolder(-1);
      status = GetStatus(image_reader, NewReaderStatus(), holder);
      reader_status = GetInt(holder, "value");
      jobject c = NewCapabilities();
      caps = GetCapabilities(match_reader, c);
      can_capture = GetBoolean(c, "can_capture");
    });
    second.join();
    EXPECT_EQ(busy, kFpBusy) << "one capture at a time on a reader";
    EXPECT_EQ(refused, kFpNotSupported) << "the matching device delivers no images";
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(reader_status, 1) << "a capture waits";
    EXPECT_EQ(caps, kOk);
    EXPECT_FALSE(can_capture);
    if (round == 0) {
      // A third thread cancels the first.
      jint cancel = -1;
      JavaThread third([&] { cancel = Cancel(image_reader); });
      third.join();
      EXPECT_EQ(cancel, kOk);
      EXPECT_EQ(waiting.Finish(), kOk);
      EXPECT_EQ(waiting.result(), kResultCanceled);
    } else {
      const Bytes sent = Finger(6, 0, 256, 300);
      ASSERT_TRUE(device.SendImage(256, 300, sent));
      ASSERT_EQ(waiting.Finish(), kOk);
      EXPECT_TRUE(waiting.pixels() == sent);
    }
  }
  EXPECT_EQ(Close(match_reader), kOk);
  EXPECT_EQ(Close(image_reader), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

}  // namespace
