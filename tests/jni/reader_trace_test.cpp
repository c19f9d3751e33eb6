// The trace each reader path writes, read back from the trace file with the trace reader:
// scope names, the loading messages, and the error records of the parameter natives. Tracing
// is switched on by a registry file of the test's own (QV_REGISTRY) before the first native.
// Suites run with different library paths (reader.cmake), each test in its own process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"
#include "trc3_reader.h"

using namespace qvtest;
using namespace readertest;

namespace {

using Events = std::vector<std::string>;

// Each suite's meaning is the reader library LD_LIBRARY_PATH leads to (its registration in
// reader.cmake sets it), checked before anything is traced.
class Traced : public ReaderOnPathTest {
 protected:
  explicit Traced(const char* variant) : ReaderOnPathTest(variant) {}
  void SetUp() override {
    ReaderOnPathTest::SetUp();
    if (HasFatalFailure()) return;
    file_ = TempDir() + "/x.trc3";
    const std::string reg = TempDir() + "/trace.reg";
    std::ofstream out(reg, std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
           "\"DoTrace\"=dword:00000001\r\n"
           "\"FileName\"=\""
        << file_ << "\"\r\n";
    out.close();
    setenv("QV_REGISTRY", reg.c_str(), 1);
  }

  // The scope, message and error records written since the last call, as ">name", "<",
  // "U:text" and "E:text".
  Events Since() {
    trc3::Trace trace;
    EXPECT_TRUE(trc3::ReadFile(file_, QVTraceNS::DefaultTraceKey(), &trace)) << file_;
    EXPECT_FALSE(trace.truncated);
    EXPECT_FALSE(trace.damaged);
    Events all;
    for (const trc3::Record& r : trace.records) {
      switch (r.type) {
        case trc3::kEnter: all.push_back(">" + r.payload); break;
        case trc3::kLeave: all.push_back("<"); break;
        case trc3::kMessage: all.push_back("U:" + r.payload); break;
        case trc3::kError: all.push_back("E:" + r.payload); break;
        default: break;
      }
    }
    Events fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::string file_;
  size_t seen_ = 0;
};

const Events kLoaded = {">QvfpddInit", ">LoadQVFPDD", "<", "<"};

// ---- loading that fails ------------------------------------------------------------------

struct TraceNoLibrary : Traced {
  TraceNoLibrary() : Traced("none") {}
};

TEST_F(TraceNoLibrary, InitTracesCannotLoadThenTheUnloadScope) {
  EXPECT_EQ(SetTracing(true), kOk);
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_EQ(Since(), (Events{">QvfpddInit", ">LoadQVFPDD", "U:Cannot load qvfpdd.dll", ">UnloadQVFPDD", "<", "<",
                             "<"}))
      << "SetTracing opens no scope";
  // Not loaded: every native's scope and nothing else, the parameter natives included (their
  // error call with 0x05BA044D passes no error gate).
  EXPECT_EQ(Reset(1), kNotLoaded);
  EXPECT_EQ(SetParameter(1, 0x0100, NewBytes({1})), kNotLoaded);
  EXPECT_EQ(GetParameter(1, 0x0100, NewParameter()), kNotLoaded);
  EXPECT_EQ(Exit(), kNotLoaded);
  EXPECT_EQ(Since(), (Events{">QvfpddReset", "<", ">QvfpddSetParameter", "<", ">QvfpddGetParameter", "<",
                             ">QvfpddExit", "<"}));
}

struct TraceWithoutLedCtrl : Traced {
  TraceWithoutLedCtrl() : Traced("no-led-ctrl") {}
};

TEST_F(TraceWithoutLedCtrl, InitNamesTheMissingEntryPoint) {
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_EQ(Since(), (Events{">QvfpddInit", ">LoadQVFPDD", "U:Cannot get address qvfpdd_led_ctrl", ">UnloadQVFPDD",
                             "<", "<", "<"}));
}

struct TraceWithoutSeveral : Traced {
  TraceWithoutSeveral() : Traced("no-several") {}
};

TEST_F(TraceWithoutSeveral, InitNamesOnlyTheFirstMissingInTableOrder) {
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_EQ(Since(), (Events{">QvfpddInit", ">LoadQVFPDD", "U:Cannot get address qvfpdd_open", ">UnloadQVFPDD", "<",
                             "<", "<"}));
}

// ---- the full stand-in -------------------------------------------------------------------

struct ReaderTrace : Traced {
  ReaderTrace() : Traced("") {}
};

TEST_F(ReaderTrace, InitExitAndInitAgainTraceTheirScopes) {
  ASSERT_EQ(Init(), kOk);
  EXPECT_EQ(Since(), kLoaded);
  ASSERT_EQ(Init(), kOk);
  EXPECT_EQ(Since(), kLoaded) << "the held library is dropped without an unload scope";
  ASSERT_EQ(Exit(), kOk);
  EXPECT_EQ(Since(), (Events{">QvfpddExit", ">UnloadQVFPDD", "<", "<"}));
}

TEST_F(ReaderTrace, EveryNativeTracesOneScopeNamedAfterItsJavaMethod) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  ASSERT_EQ(StartStream(b), kOk);
  Since();
  jobject r1 = NewIntHolder(), r2 = NewIntHolder(), image = NewFid(1);
  struct Case {
    const char* scope;
    jint status;
    std::function<jint()> call;
  };
  const Case cases[] = {
      {"QvfpddQueryDevices", kMoreData,
       [&] { return QueryDevices(NewIntHolder(0), NewDescriptions(0), NewIntHolders(0), NewIntHolders(0)); }},
      {"QvfpddOpen", kOk, [&] { return Open("Reader A", 0, NewLongHolder()); }},
      {"QvfpddGetCapabilities", kOk, [&] { return GetCapabilities(b, NewCapabilities()); }},
      {"QvfpddGetStatus", kOk, [&] { return GetStatus(b, NewReaderStatus(), NewIntHolder()); }},
      {"QvfpddGetStreamImage", kOk, [&] { return StreamImage(b, 0, kAnsi381, 0, 0, r1, r2, image); }},
      {"QvfpddStopStream", kOk, [&] { return StopStream(b); }},
      {"QvfpddStartStream", kOk, [&] { return StartStream(b); }},
      {"QvfpddReset", kOk, [&] { return Reset(b); }},
      {"QvfpddCalibrate", kOk, [&] { return Calibrate(b); }},
      {"QvfpddCapture", kOk, [&] { return Capture(b, 0, kAnsi381, 0, 0, 0, r1, r2, image); }},
      {"QvfpddCaptureCancel", kOk, [&] { return Cancel(b); }},
      {"QvfpddSetParameter", kOk, [&] { return SetParameter(b, 0x0100, NewBytes({1})); }},
      {"QvfpddGetParameter", kOk, [&] { return GetParameter(b, 0x0100, NewParameter()); }},
      {"QvfpddClose", kOk, [&] { return Close(b); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status) << c.scope;
    EXPECT_EQ(Since(), (Events{std::string(">") + c.scope, "<"})) << c.scope;
  }
}

TEST_F(ReaderTrace, ParameterNativesWriteTheLibraryErrorsThatPassTheErrorGate) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  Since();
  struct Case {
    const char* fn;
    int32_t status;
    const char* record;  // null: no error record
  };
  const Case cases[] = {
      {"qvfpdd_set_parameter", -5, "E:-5 "},
      {"qvfpdd_get_parameter", static_cast<int32_t>(0x80090001u), "E:-2146893823 "},
      {"qvfpdd_set_parameter", 0x00090001, "E:589825 "},
      {"qvfpdd_get_parameter", kFpInvalid, nullptr},
      {"qvfpdd_set_parameter", 0, nullptr},
  };
  for (const Case& c : cases) {
    k.Script(c.fn, c.status);
    const bool set = std::string(c.fn) == "qvfpdd_set_parameter";
    const jint got = set ? SetParameter(b, 0x0105, NewBytes({1})) : GetParameter(b, 0x0105, NewParameter());
    EXPECT_EQ(got, c.status);
    const std::string scope = set ? ">QvfpddSetParameter" : ">QvfpddGetParameter";
    Events expected = {scope};
    if (c.record) expected.push_back(c.record);
    expected.push_back("<");
    EXPECT_EQ(Since(), expected) << c.fn << " " << c.status;
  }
  // Refusals are errors of the form 0x05BAxxxx: no error record either.
  EXPECT_EQ(SetParameter(b, 0x0302, NewBytes({1})), kRefused);
  EXPECT_EQ(GetParameter(b, 0x0999, NewParameter()), kRefused);
  EXPECT_EQ(Since(), (Events{">QvfpddSetParameter", "<", ">QvfpddGetParameter", "<"}));
}

}  // namespace
