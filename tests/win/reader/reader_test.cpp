// The reader natives of the Windows form end to end: the real DLL loads the stand-in
// qvfpdd.dll by plain name (found in bin through the DLL search path), under Wine, with
// tracing switched on in the real registry. A session enumerates, opens, reads capabilities
// and status, captures (a finger placed from the test while the capture waits on its own
// thread), streams, sets and reads parameters, closes and exits; the trace file it leaves is
// then read back.
#include <objbase.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "com_quenvora_kovirel_jni_Qvmx.h"
#include "module_fixture.h"
#include "qvfpdd_kit.h"
#include "tracing_support.h"

namespace wintest {
namespace {

const char kReaders[] = R"(finger = wait
[reader]
name = Wine Reader A
vendor = Quenvora
product = FS-500
serial = SER-0001
vendor_id = 0x2E1A
product_id = 0x0500
hardware = 1.2.3
firmware = 3.1.4
revision = 0x0102
code_1444 = 7
code_1448 = 9
can_capture = 1
can_stream = 1
can_match = 2
indicator_type = 1
has_calibration = 1
resolutions = 500, 1000
vendor_data = 51560500
width = 300
height = 400
finger_seed = 11
[reader]
name = Wine Reader B
vendor = Quenvora
product = FS-1000
serial = SER-0002
vendor_id = 0x2E1A
product_id = 0x1000
resolutions = 500
finger = present
)";

class Reader : public ModuleTest {
 protected:
  void SetUp() override {
    trace_path = FreshTracePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
    ASSERT_EQ(SetTracingString(L"FileName", trace_path), 0);
    ModuleTest::SetUp();
  }

  // After QvfpddInit: the stand-in's control, reached in the loaded qvfpdd.dll.
  template <typename F>
  F Control(const char* name) {
    F f = Function<F>(L"qvfpdd.dll", name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // Initialised and configured, with "Wine Reader A" (which waits for a finger) open: its
  // handle, and the stand-in's wait for captures.
  struct WaitingReader {
    jlong handle = 0;
    int (*wait_for_captures)(int, int) = nullptr;
  };
  WaitingReader OpenWaitingReader() {
    WaitingReader r;
    EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddInit), kOk);
    Configure();
    jobject handle = LongHolder(0);
    EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddOpen, vm.NewString("Wine Reader A"), 0, handle), kOk);
    r.handle = vm.Long(handle, "value");
    r.wait_for_captures = Control<int (*)(int, int)>("qvfpdd_ctl_wait_for_captures");
    return r;
  }

  void Configure() {
    auto configure = Control<int (*)(const char*)>("qvfpdd_ctl_configure");
    ASSERT_NE(configure, nullptr);
    ASSERT_EQ(configure(kReaders), 0);
  }

  // Closes the trace file (unloading the module) and reads it.
  trc3::Trace FinishedTrace() {
    UnloadModule();
    trc3::Trace trace;
    EXPECT_TRUE(ReadTrace(trace_path, &trace)) << Narrow(trace_path);
    return trace;
  }

  TracingScope registry;
  std::wstring trace_path;
};

TEST_F(Reader, SessionFromEnumerationToExitAndItsTrace) {
  ASSERT_EQ(QV_CALL0(Qvfpdd_QvfpddInit), kOk);
  Configure();

  // Enumeration: descriptions, and the two reader codes crossed (third argument from offset
  // 1448 of the record, fourth from 1444).
  jobject count = IntHolder(4);
  jobjectArray descriptions = vm.NewFilledArray("com/quenvora/kovirel/Reader$Description", 4);
  jobjectArray codes = vm.NewFilledArray(kIntHolder, 4);
  jobjectArray other_codes = vm.NewFilledArray(kIntHolder, 4);
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddQueryDevices, count, descriptions, codes, other_codes), kOk);
  ASSERT_EQ(vm.Int(count, "value"), 2);
  jobject a = vm.Element(descriptions, 0);
  EXPECT_EQ(vm.Str(vm.Ref(a, "name")), "Wine Reader A");
  EXPECT_EQ(vm.Str(vm.Ref(a, "serial_number")), "SER-0001");
  EXPECT_EQ(vm.Str(vm.Ref(a, "id.vendor_name")), "Quenvora");
  EXPECT_EQ(vm.Str(vm.Ref(a, "id.product_name")), "FS-500");
  EXPECT_EQ(vm.Int(a, "id.vendor_id"), 0x2E1A);
  EXPECT_EQ(vm.Int(a, "id.product_id"), 0x0500);
  EXPECT_EQ(vm.Int(a, "version.hardware_version.minor"), 2);
  EXPECT_EQ(vm.Int(a, "version.firmware_version.maintenance"), 4);
  EXPECT_EQ(vm.Int(a, "version.bcd_revision"), 0x0102);
  EXPECT_EQ(vm.Int(vm.Element(codes, 0), "value"), 9);
  EXPECT_EQ(vm.Int(vm.Element(other_codes, 0), "value"), 7);
  EXPECT_EQ(vm.Str(vm.Ref(vm.Element(descriptions, 1), "name")), "Wine Reader B");
  EXPECT_TRUE(vm.IsNull(vm.Ref(vm.Element(descriptions, 2), "name")));

  jobject handle = LongHolder(0);
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddOpen, vm.NewString("Wine Reader A"), 0, handle), kOk);
  const jlong h = vm.Long(handle, "value");
  EXPECT_NE(h, 0);

  jobject caps = vm.New("com/quenvora/kovirel/Capabilities");
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddGetCapabilities, h, caps), kOk);
  EXPECT_TRUE(vm.Bool(caps, "can_capture"));
  EXPECT_TRUE(vm.Bool(caps, "can_stream"));
  EXPECT_EQ(vm.BoolByte(caps, "can_match"), 1);  // a flag word of 2 arrives as true
  EXPECT_FALSE(vm.Bool(caps, "can_identify"));
  EXPECT_TRUE(vm.Bool(caps, "has_calibration"));
  EXPECT_EQ(vm.Int(caps, "indicator_type"), 1);
  EXPECT_EQ(vm.Ints(vm.Ref(caps, "resolutions")), (std::vector<int32_t>{500, 1000}));

  jobject status = vm.New("com/quenvora/kovirel/ReaderStatus");
  jobject reader_status = IntHolder();
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddGetStatus, h, status, reader_status), kOk);
  EXPECT_EQ(vm.Int(reader_status, "value"), static_cast<jint>(QVFPDD_READER_READY));
  EXPECT_FALSE(vm.Bool(status, "finger_detected"));
  EXPECT_EQ(vm.Bytes(vm.Ref(status, "vendor_data")), (Bytes{0x51, 0x56, 0x05, 0x00}));
  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddCalibrate, h), kOk);

  // A capture waits on its own thread (with its own JNIEnv) until the finger is placed; its
  // first buffer is too small, so the size is negotiated.
  auto wait_for_captures = Control<int (*)(int, int)>("qvfpdd_ctl_wait_for_captures");
  auto place_finger = Control<int (*)(int, uint32_t)>("qvfpdd_ctl_place_finger");
  ASSERT_TRUE(wait_for_captures && place_finger);
  jobject result = IntHolder(), quality = IntHolder();
  jobject image = vm.New(kFid);
  jint capture_status = -1;
  std::thread capture([&] {
    fakejni::Env thread_env(vm);
    capture_status =
        QV_CALL_ON(thread_env, Qvfpdd_QvfpddCapture, h, 16, kAnsi381, 0, 2, kWaitForever, result, quality, image);
  });
  EXPECT_EQ(wait_for_captures(0, 1), 1);
  EXPECT_EQ(place_finger(0, 1), 0);
  capture.join();
  ASSERT_EQ(capture_status, kOk);
  EXPECT_EQ(vm.Int(result, "value"), static_cast<jint>(QVFPDD_RESULT_GOOD));
  EXPECT_GT(vm.Int(quality, "value"), 0);
  const Bytes record = vm.Bytes(vm.Ref(image, "m_data"));
  ASSERT_GT(record.size(), 300u * 400u);
  EXPECT_EQ(memcmp(record.data(), "FIR\0", 4), 0);
  EXPECT_EQ(vm.Int(image, "m_views[0].width"), 300);
  EXPECT_EQ(vm.Int(image, "m_views[0].height"), 400);
  EXPECT_EQ(vm.Int(image, "m_views[0].finger_position"), 2);
  // The captured image is a finger the processing library can take a template from.
  jobject fmd = vm.New(kFmd);
  EXPECT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromFid, vm.Ref(image, "m_data"), kAnsi381, 1, kAnsi378, fmd), kOk);
  EXPECT_GE(vm.Int(fmd, "m_views[0].minutia_cnt"), 8);

  // A stream: a blank frame while no finger lies on the reader, the finger once placed. The
  // first buffer size of 0 gives the library no buffer.
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddStartStream, h), kOk);
  jobject frame = vm.New(kFid);
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddGetStreamImage, h, 0, kAnsi381, 0, 0, result, quality, frame), kOk);
  EXPECT_EQ(vm.Int(result, "value"), static_cast<jint>(QVFPDD_RESULT_NO_FINGER));
  EXPECT_EQ(place_finger(0, 2), 0);
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddGetStreamImage, h, 0, kAnsi381, 0, 0, result, quality, frame), kOk);
  EXPECT_EQ(vm.Int(result, "value"), static_cast<jint>(QVFPDD_RESULT_GOOD));
  EXPECT_EQ(vm.Int(frame, "m_views[0].width"), 300);
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddStopStream, h), kOk);

  // Parameters: a byte written and read back; a value of the wrong size refused by the module.
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddSetParameter, h, QVFPDD_PARAM_BRIGHTNESS, vm.NewBytes({200})), kOk);
  jobject parameter = vm.New("com/quenvora/kovirel/Parameter");
  ASSERT_EQ(QV_CALL(Qvfpdd_QvfpddGetParameter, h, QVFPDD_PARAM_BRIGHTNESS, parameter), kOk);
  EXPECT_EQ(vm.Bytes(vm.Ref(parameter, "data")), Bytes{200});
  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddSetParameter, h, QVFPDD_PARAM_BRIGHTNESS, vm.NewBytes({1, 2})), kRefused);

  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddClose, h), kOk);
  EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kOk);
  EXPECT_EQ(GetModuleHandleW(L"qvfpdd.dll"), nullptr) << "QvfpddExit releases the reader library";

  // The trace: one header, then every native's scope, nested and closed, per thread.
  trc3::Trace trace = FinishedTrace();
  ASSERT_EQ(trace.headers.size(), 1u);
  ASSERT_TRUE(trace.headers[0].complete);
  EXPECT_EQ(trace.headers[0].lines[0], "trace3");
  EXPECT_FALSE(trace.truncated || trace.damaged);
  const std::vector<std::string> enters = Payloads(trace, trc3::kEnter);
  for (const char* name : {"QvfpddInit", "LoadQVFPDD", "QvfpddQueryDevices", "QvfpddOpen", "QvfpddGetCapabilities",
                           "QvfpddGetStatus", "QvfpddCalibrate", "QvfpddCapture", "QvfpddStartStream",
                           "QvfpddGetStreamImage", "QvfpddStopStream", "QvfpddSetParameter", "QvfpddGetParameter",
                           "QvfpddClose", "QvfpddExit", "UnloadQVFPDD"})
    EXPECT_NE(std::find(enters.begin(), enters.end(), name), enters.end()) << name;
  EXPECT_EQ(std::count_if(enters.begin(), enters.end(), [](const std::string& n) { return n.rfind("Qvmx", 0) == 0; }),
            0)
      << "the processing natives do not trace";
  std::vector<trc3::ThreadView> threads = trc3::ByThread(trace);
  ASSERT_EQ(threads.size(), 2u) << "the test's thread and the capture's";
  for (const trc3::ThreadView& t : threads) {
    EXPECT_EQ(t.unmatched_leaves, 0u);
    EXPECT_EQ(t.open_at_end, 0);
  }
  EXPECT_EQ(threads[1].enters, 1u);
  for (const trc3::Event& e : threads[0].events) {
    if (e.record->type == trc3::kEnter && (e.record->payload == "LoadQVFPDD" || e.record->payload == "UnloadQVFPDD")) {
      EXPECT_EQ(e.depth, 1) << e.record->payload << " runs inside its native's scope";
    }
  }
}

// A capture waiting in the library is ended from another thread: the module holds no lock
// while the library runs.
TEST_F(Reader, CancelFromAnotherThreadEndsAWaitingCapture) {
  const WaitingReader a = OpenWaitingReader();
  ASSERT_NE(a.wait_for_captures, nullptr);
  const jlong h = a.handle;

  jobject result = IntHolder(), quality = IntHolder();
  jobject image = vm.New(kFid);
  jint capture_status = -1;
  std::thread capture([&] {
    fakejni::Env thread_env(vm);
    capture_status = QV_CALL_ON(thread_env, Qvfpdd_QvfpddCapture, h, 200000, kAnsi381, 0, 0, kWaitForever, result,
                                quality, image);
  });
  EXPECT_EQ(a.wait_for_captures(0, 1), 1);
  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddCaptureCancel, h), kOk);
  capture.join();
  EXPECT_EQ(capture_status, kOk);
  EXPECT_EQ(vm.Int(result, "value"), static_cast<jint>(QVFPDD_RESULT_CANCELED));
  EXPECT_TRUE(vm.IsNull(vm.Ref(image, "m_data"))) << "no image was delivered";
  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddClose, h), kOk);
  EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kOk);
}

// QvfpddExit while another thread's capture waits and nobody cancels it: Exit cancels it
// through the library, and only once the capture has left does it release qvfpdd.dll.
TEST_F(Reader, ExitCancelsAWaitingCaptureAndReleasesTheLibraryAfterIt) {
  const WaitingReader a = OpenWaitingReader();
  ASSERT_NE(a.wait_for_captures, nullptr);
  const jlong h = a.handle;

  jobject result = IntHolder(), quality = IntHolder();
  jobject image = vm.New(kFid);
  std::atomic<jint> capture_status{-1};
  std::thread capture([&] {
    fakejni::Env thread_env(vm);
    capture_status = QV_CALL_ON(thread_env, Qvfpdd_QvfpddCapture, h, 200000, kAnsi381, 0, 0, kWaitForever, result,
                                quality, image);
  });
  ASSERT_EQ(a.wait_for_captures(0, 1), 1);
  // Nobody cancels: Exit ends the wait through the library's cancel.
  EXPECT_EQ(RunOn(env, QV_NATIVE(module, Qvfpdd_QvfpddExit), "Qvfpdd_QvfpddExit"), kOk);
  capture.join();
  EXPECT_EQ(capture_status.load(), kOk);
  EXPECT_EQ(vm.Int(result, "value"), static_cast<jint>(QVFPDD_RESULT_CANCELED)) << "cancelled, not exited under";
  EXPECT_EQ(GetModuleHandleW(L"qvfpdd.dll"), nullptr) << "released once the capture had left";
  EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddCalibrate, h), kNotLoaded);
}

// COM as the natives leave it on the calling thread (real COM under Wine): QvfpddInit and
// every QvfpddOpen put the thread in the multithreaded apartment, also when the open fails;
// QvfpddClose leaves it again; a native called while not loaded makes no COM call. The probe
// asks for a single-threaded apartment, which a thread already in the MTA is refused.
HRESULT ProbeApartment() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr;
}

TEST_F(Reader, ComApartmentFollowsInitOpenAndClose) {
  std::thread([&] {
    fakejni::Env thread_env(vm);
    jobject handle = LongHolder(0);
    EXPECT_EQ(QV_CALL_ON(thread_env, Qvfpdd_QvfpddOpen, vm.NewString("Wine Reader A"), 0, handle), kNotLoaded);
    EXPECT_EQ(ProbeApartment(), S_OK) << "no COM call while not loaded";
  }).join();

  ASSERT_EQ(QV_CALL0(Qvfpdd_QvfpddInit), kOk);
  Configure();
  EXPECT_EQ(ProbeApartment(), RPC_E_CHANGED_MODE) << "QvfpddInit's thread is in the MTA";

  std::thread([&] {
    fakejni::Env thread_env(vm);
    EXPECT_EQ(ProbeApartment(), S_OK);
    jobject handle = LongHolder(0);
    ASSERT_EQ(QV_CALL_ON(thread_env, Qvfpdd_QvfpddOpen, vm.NewString("Wine Reader A"), 0, handle), kOk);
    EXPECT_EQ(ProbeApartment(), RPC_E_CHANGED_MODE);
    EXPECT_EQ(QV_CALL_ON(thread_env, Qvfpdd_QvfpddClose, vm.Long(handle, "value")), kOk);
    EXPECT_EQ(ProbeApartment(), S_OK) << "QvfpddClose uninitialised COM on its thread";

    jobject none = LongHolder(-3);
    EXPECT_EQ(QV_CALL_ON(thread_env, Qvfpdd_QvfpddOpen, vm.NewString("no such reader"), 0, none),
              static_cast<jint>(QVFPDD_E_NO_DEVICE));
    EXPECT_EQ(vm.Long(none, "value"), 0) << "a failed open still stores the handle variable";
    EXPECT_EQ(ProbeApartment(), RPC_E_CHANGED_MODE) << "a failed open initialises COM too";
    CoUninitialize();
  }).join();
  EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kOk);
}

// What QvfpddInit finds on the search path decides: no library, or one that lacks entry
// points, leaves reader access unloaded, traced with the reason, and every reader native then
// answers "not loaded" without touching its arguments.
TEST_F(Reader, InitRefusesAMissingOrIncompleteLibrary) {
  struct Case {
    const wchar_t* dir;  // searched for qvfpdd.dll (after this program's own directory)
    const char* message;
  };
  const Case cases[] = {
      {L"", "Cannot load qvfpdd.dll"},
      {L"no-led-ctrl", "Cannot get address qvfpdd_led_ctrl"},
      {L"no-several", "Cannot get address qvfpdd_open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    UnloadModule();
    DeleteFileW(trace_path.c_str());
    LoadModule();
    ASSERT_TRUE(SetDllDirectoryW(*c.dir ? VariantDir(c.dir).c_str() : L""));
    EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddInit), kNotLoaded);
    EXPECT_EQ(GetModuleHandleW(L"qvfpdd.dll"), nullptr) << "a refused library is released";

    jobject handle = LongHolder(-5);
    EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddOpen, vm.NewString("Wine Reader A"), 0, handle), kNotLoaded);
    EXPECT_EQ(vm.Long(handle, "value"), -5);
    jobject caps = vm.New("com/quenvora/kovirel/Capabilities");
    EXPECT_EQ(QV_CALL(Qvfpdd_QvfpddGetCapabilities, 1, caps), kNotLoaded);
    EXPECT_TRUE(vm.IsNull(vm.Ref(caps, "resolutions")));
    EXPECT_EQ(QV_CALL0(Qvfpdd_QvfpddExit), kNotLoaded);

    trc3::Trace trace = FinishedTrace();
    const std::vector<std::string> messages = Payloads(trace, trc3::kMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    const std::vector<std::string> enters = Payloads(trace, trc3::kEnter);
    EXPECT_NE(std::find(enters.begin(), enters.end(), "UnloadQVFPDD"), enters.end());
  }
}

}  // namespace
}  // namespace wintest
