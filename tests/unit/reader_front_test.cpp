// The shared front of the reader libraries over a backend that only notes what reaches it:
// every entry point begins the call in the backend, refuses what the interface forbids
// before the backend sees it, hands everything else on unchanged, and lets the test
// control record and answer calls only in a library that keeps it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit_control.h"
#include "reader_front.h"

namespace {

struct FakeBackend final : kit::ReaderBackend {
  bool scripted = false;
  std::vector<std::string> begun;  // names given to Begin
  std::string reached;             // the last backend call
  qvfpdd_handle handle = 0;
  uint32_t wait_ms = 0, flags = 0;
  bool stream = false, config = false;
  int32_t answer = QVFPDD_OK;

  int32_t Reach(const char* what, qvfpdd_handle h = 0) {
    reached = what;
    handle = h;
    return answer;
  }
  void Begin(const char* fn) override { begun.push_back(fn); }
  bool Scripted() const override { return scripted; }
  int32_t Init() override { return Reach("Init"); }
  int32_t Exit() override { return Reach("Exit"); }
  int32_t QueryDevices(uint32_t*, qvfpdd_device_info*) override { return Reach("QueryDevices"); }
  int32_t Open(const char*, uint32_t f, qvfpdd_handle*) override {
    flags = f;
    return Reach("Open");
  }
  int32_t Close(qvfpdd_handle h) override { return Reach("Close", h); }
  int32_t Status(qvfpdd_handle h, qvfpdd_status*) override { return Reach("Status", h); }
  int32_t Capabilities(qvfpdd_handle h, qvfpdd_capabilities*) override { return Reach("Capabilities", h); }
  int32_t Capture(qvfpdd_handle h, const qvfpdd_capture_settings*, uint32_t wait, bool s, qvfpdd_capture_result*,
                  uint32_t*, uint8_t*) override {
    wait_ms = wait;
    stream = s;
    return Reach("Capture", h);
  }
  int32_t CaptureAsync(qvfpdd_handle h) override { return Reach("CaptureAsync", h); }
  int32_t Cancel(qvfpdd_handle h) override { return Reach("Cancel", h); }
  int32_t StartStream(qvfpdd_handle h) override { return Reach("StartStream", h); }
  int32_t StopStream(qvfpdd_handle h) override { return Reach("StopStream", h); }
  int32_t Reset(qvfpdd_handle h) override { return Reach("Reset", h); }
  int32_t Calibrate(qvfpdd_handle h) override { return Reach("Calibrate", h); }
  int32_t Led(qvfpdd_handle h, uint32_t, uint32_t, bool c) override {
    config = c;
    return Reach("Led", h);
  }
  int32_t SetParameter(qvfpdd_handle h, uint32_t, uint32_t, uint8_t*) override { return Reach("SetParameter", h); }
  int32_t GetParameter(qvfpdd_handle h, uint32_t, uint32_t, uint8_t*) override { return Reach("GetParameter", h); }
};

FakeBackend* g_backend = nullptr;

}  // namespace

kit::ReaderBackend& kit::TheReaderBackend() { return *g_backend; }

namespace {

constexpr qvfpdd_handle kHandle = 0x77;

// The records a call may be given, well formed; a case spoils one of them.
class ReaderFront : public ::testing::Test {
 public:
  void SetUp() override {
    g_backend = &backend;
    kit::Control::Instance().Reset();
    settings = {sizeof settings, QVMX_FID_ISO_19794_4, 0, kit::kMaxFingerPosition};
    result = {sizeof result};
    devices[0].size = devices[1].size = sizeof(qvfpdd_device_info);
    count = 2;
  }
  void TearDown() override { g_backend = nullptr; }

  FakeBackend backend;
  qvfpdd_capture_settings settings{};
  qvfpdd_capture_result result{};
  qvfpdd_device_info devices[2]{};
  qvfpdd_status status{sizeof(qvfpdd_status)};
  qvfpdd_capabilities caps{sizeof(qvfpdd_capabilities)};
  uint32_t size = 0;
  uint32_t count = 2;
  uint32_t version = 0;
  uint8_t byte = 0;
  qvfpdd_handle opened = 0;
};

struct Refusal {
  const char* what;
  std::function<int32_t(ReaderFront&)> call;
  int32_t status;
};

TEST_F(ReaderFront, RefusesWhatTheInterfaceForbidsBeforeTheBackendSeesIt) {
  const Refusal cases[] = {
      {"version without a word", [](ReaderFront&) { return qvfpdd_version(nullptr); }, QVFPDD_E_INVALID_PARAMETER},
      {"query without a count", [](ReaderFront&) { return qvfpdd_query_devices(nullptr, nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
      {"query with a capacity and no records",
       [](ReaderFront& t) { return qvfpdd_query_devices(&t.count, nullptr); }, QVFPDD_E_INVALID_PARAMETER},
      {"query with a record of the wrong size",
       [](ReaderFront& t) {
         t.devices[1].size = sizeof(qvfpdd_device_info) - 1;
         return qvfpdd_query_devices(&t.count, t.devices);
       },
       QVFPDD_E_INVALID_PARAMETER},
      {"open without a name", [](ReaderFront& t) { return qvfpdd_open(nullptr, &t.opened); },
       QVFPDD_E_INVALID_PARAMETER},
      {"open without a handle word", [](ReaderFront&) { return qvfpdd_open("a", nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
      {"open with an unknown flag", [](ReaderFront& t) { return qvfpdd_open_ext("a", 2, &t.opened); },
       QVFPDD_E_INVALID_PARAMETER},
      {"status without a record", [](ReaderFront&) { return qvfpdd_get_device_status(kHandle, nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
      {"capabilities without a record",
       [](ReaderFront&) { return qvfpdd_get_device_capabilities(kHandle, nullptr); }, QVFPDD_E_INVALID_PARAMETER},
      {"capture without settings",
       [](ReaderFront& t) { return qvfpdd_capture(kHandle, nullptr, 0, &t.result, &t.size, nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
      {"capture with settings of the wrong size",
       [](ReaderFront& t) {
         t.settings.size = 15;
         return qvfpdd_capture(kHandle, &t.settings, 0, &t.result, &t.size, nullptr);
       },
       QVFPDD_E_INVALID_PARAMETER},
      {"capture with a result of the wrong size",
       [](ReaderFront& t) {
         t.result.size = 37;
         return qvfpdd_capture(kHandle, &t.settings, 0, &t.result, &t.size, nullptr);
       },
       QVFPDD_E_INVALID_PARAMETER},
      {"capture without a size word",
       [](ReaderFront& t) { return qvfpdd_capture(kHandle, &t.settings, 0, &t.result, nullptr, nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
      {"capture of a template format",
       [](ReaderFront& t) {
         t.settings.image_format = QVMX_FMD_ANSI_378;
         return qvfpdd_capture(kHandle, &t.settings, 0, &t.result, &t.size, nullptr);
       },
       QVFPDD_E_NOT_SUPPORTED},
      {"capture for a finger position beyond 10",
       [](ReaderFront& t) {
         t.settings.finger_position = kit::kMaxFingerPosition + 1;
         return qvfpdd_capture(kHandle, &t.settings, 0, &t.result, &t.size, nullptr);
       },
       QVFPDD_E_INVALID_PARAMETER},
      {"stream image without a result",
       [](ReaderFront& t) { return qvfpdd_get_stream_image(kHandle, &t.settings, nullptr, &t.size, nullptr); },
       QVFPDD_E_INVALID_PARAMETER},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBackend fresh;
    backend = fresh;
    SetUp();
    EXPECT_EQ(c.call(*this), c.status);
    EXPECT_EQ(backend.reached, "");
    EXPECT_EQ(backend.begun.size(), 1u) << "the backend hears of the call all the same";
  }
}

struct Pass {
  const char* fn;
  std::function<int32_t(ReaderFront&)> call;
  const char* reaches;
  qvfpdd_handle handle;
};

TEST_F(ReaderFront, HandsEveryWellFormedCallToTheBackendAndReturnsItsAnswer) {
  const Pass cases[] = {
      {"qvfpdd_init", [](ReaderFront&) { return qvfpdd_init(); }, "Init", 0},
      {"qvfpdd_exit", [](ReaderFront&) { return qvfpdd_exit(); }, "Exit", 0},
      {"qvfpdd_query_devices", [](ReaderFront& t) { return qvfpdd_query_devices(&t.count, t.devices); },
       "QueryDevices", 0},
      {"qvfpdd_query_devices", [](ReaderFront& t) {
         t.count = 0;
         return qvfpdd_query_devices(&t.count, nullptr);
       }, "QueryDevices", 0},
      {"qvfpdd_open", [](ReaderFront& t) { return qvfpdd_open("a", &t.opened); }, "Open", 0},
      {"qvfpdd_open_ext", [](ReaderFront& t) { return qvfpdd_open_ext("a", QVFPDD_OPEN_EXCLUSIVE, &t.opened); },
       "Open", 0},
      {"qvfpdd_close", [](ReaderFront&) { return qvfpdd_close(kHandle); }, "Close", kHandle},
      {"qvfpdd_get_device_status", [](ReaderFront& t) { return qvfpdd_get_device_status(kHandle, &t.status); },
       "Status", kHandle},
      {"qvfpdd_get_device_capabilities",
       [](ReaderFront& t) { return qvfpdd_get_device_capabilities(kHandle, &t.caps); }, "Capabilities", kHandle},
      {"qvfpdd_capture",
       [](ReaderFront& t) { return qvfpdd_capture(kHandle, &t.settings, 1234, &t.result, &t.size, nullptr); },
       "Capture", kHandle},
      {"qvfpdd_capture_async", [](ReaderFront&) { return qvfpdd_capture_async(kHandle, nullptr, 0, nullptr); },
       "CaptureAsync", kHandle},
      {"qvfpdd_cancel", [](ReaderFront&) { return qvfpdd_cancel(kHandle); }, "Cancel", kHandle},
      {"qvfpdd_start_stream", [](ReaderFront&) { return qvfpdd_start_stream(kHandle); }, "StartStream", kHandle},
      {"qvfpdd_stop_stream", [](ReaderFront&) { return qvfpdd_stop_stream(kHandle); }, "StopStream", kHandle},
      {"qvfpdd_get_stream_image",
       [](ReaderFront& t) { return qvfpdd_get_stream_image(kHandle, &t.settings, &t.result, &t.size, nullptr); },
       "Capture", kHandle},
      {"qvfpdd_reset", [](ReaderFront&) { return qvfpdd_reset(kHandle); }, "Reset", kHandle},
      {"qvfpdd_calibrate", [](ReaderFront&) { return qvfpdd_calibrate(kHandle); }, "Calibrate", kHandle},
      {"qvfpdd_led_config", [](ReaderFront&) { return qvfpdd_led_config(kHandle, 0, 1); }, "Led", kHandle},
      {"qvfpdd_led_ctrl", [](ReaderFront&) { return qvfpdd_led_ctrl(kHandle, 0, 1); }, "Led", kHandle},
      {"qvfpdd_set_parameter",
       [](ReaderFront& t) { return qvfpdd_set_parameter(kHandle, QVFPDD_PARAM_BRIGHTNESS, 1, &t.byte); },
       "SetParameter", kHandle},
      {"qvfpdd_get_parameter",
       [](ReaderFront& t) { return qvfpdd_get_parameter(kHandle, QVFPDD_PARAM_BRIGHTNESS, 1, &t.byte); },
       "GetParameter", kHandle},
  };
  for (const Pass& c : cases) {
    SCOPED_TRACE(c.fn);
    FakeBackend fresh;
    fresh.answer = 0x05BA2FFF;  // whatever the backend answers is the call's answer
    backend = fresh;
    EXPECT_EQ(c.call(*this), 0x05BA2FFF);
    EXPECT_EQ(backend.reached, c.reaches);
    EXPECT_EQ(backend.handle, c.handle);
    ASSERT_EQ(backend.begun.size(), 1u);
    EXPECT_EQ(backend.begun[0], c.fn);
  }
}

TEST_F(ReaderFront, TellsTheBackendWhichKindOfCallItIs) {
  ASSERT_EQ(qvfpdd_capture(kHandle, &settings, 1234, &result, &size, nullptr), QVFPDD_OK);
  EXPECT_FALSE(backend.stream);
  EXPECT_EQ(backend.wait_ms, 1234u) << "the capture's option is its wait";
  ASSERT_EQ(qvfpdd_get_stream_image(kHandle, &settings, &result, &size, nullptr), QVFPDD_OK);
  EXPECT_TRUE(backend.stream);
  EXPECT_EQ(backend.wait_ms, QVFPDD_WAIT_FOREVER);
  ASSERT_EQ(qvfpdd_led_config(kHandle, 0, 1), QVFPDD_OK);
  EXPECT_TRUE(backend.config);
  ASSERT_EQ(qvfpdd_led_ctrl(kHandle, 0, 1), QVFPDD_OK);
  EXPECT_FALSE(backend.config);
  ASSERT_EQ(qvfpdd_open("a", &opened), QVFPDD_OK);
  EXPECT_EQ(backend.flags, 0u);
  ASSERT_EQ(qvfpdd_open_ext("a", QVFPDD_OPEN_EXCLUSIVE, &opened), QVFPDD_OK);
  EXPECT_EQ(backend.flags, QVFPDD_OPEN_EXCLUSIVE);
}

TEST_F(ReaderFront, TestControlRecordsAndAnswersOnlyInALibraryThatKeepsIt) {
  kit::Script before;
  before.status = 0x05BA2ABC;
  for (bool scripted : {false, true}) {
    SCOPED_TRACE(scripted ? "a library that keeps the control" : "a library without it");
    kit::Control::Instance().Reset();
    kit::Control::Instance().AddScript("qvfpdd_init", before);
    backend.scripted = scripted;
    backend.reached.clear();
    EXPECT_EQ(qvfpdd_init(), scripted ? 0x05BA2ABC : QVFPDD_OK);
    EXPECT_EQ(backend.reached, scripted ? "" : "Init");
    EXPECT_EQ(kit::Control::Instance().CallCount("qvfpdd_init"), scripted ? 1 : 0);
  }
  // An answer scheduled after the work overrides the backend's, with its size.
  kit::Script after;
  after.status = QVFPDD_MORE_DATA;
  after.size = 4096;
  after.when = kit::kAfter;
  kit::Control::Instance().AddScript("qvfpdd_capture", after);
  kit::Control::Instance().SetRecording(true);
  EXPECT_EQ(qvfpdd_capture(kHandle, &settings, 0, &result, &size, nullptr), QVFPDD_MORE_DATA);
  EXPECT_EQ(backend.reached, "Capture");
  EXPECT_EQ(size, 4096u);
  // While recording, the structures the call received are kept byte for byte.
  qvfpdd_capture_settings kept{};
  EXPECT_EQ(kit::Control::Instance().Blob("qvfpdd_capture", -1, 0, &kept, sizeof kept),
            static_cast<int64_t>(sizeof kept));
  EXPECT_EQ(kept.image_format, settings.image_format);
}

}  // namespace
