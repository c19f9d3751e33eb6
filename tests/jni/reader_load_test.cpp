// Loading the reader library: which file the dynamic linker finds decides each case, so every
// suite here runs with its own LD_LIBRARY_PATH (see reader.cmake) and every test in its own
// process: no library at all, a library without qvfpdd_led_ctrl, one without several entry
// points, and the full stand-in (init again without exit, exit twice, failing init and exit).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <thread>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;

namespace {

using Lines = std::vector<std::string>;

// Every native but the three of loading, with arguments a refusal would look at: null ones,
// and objects whose fields must stay as they are.
void ExpectEveryNativeNotLoaded() {
  // The starting values 3, 77, 5 and 6 are read back at the end, so a native that wrote to an
  // argument before refusing would show.
  jobject count = NewIntHolder(3);
  jobjectArray d = NewDescriptions(3);
  jobject holder = NewLongHolder(77);
  jobject caps = NewCapabilities();
  jobject status = NewReaderStatus();
  jobject r1 = NewIntHolder(5);
  jobject r2 = NewIntHolder(6);
  jobject image = NewFid(1);
  jobject p = NewParameter();
  // The lambdas run in the loop below, and each label names the call in a failure message. The
  // null variants must give the same status as the others, which shows that the not-loaded answer
  // comes before any look at the arguments.
  const std::pair<const char*, std::function<jint()>> calls[] = {
      {"QueryDevices", [&] { return QueryDevices(count, d, nullptr, nullptr); }},
      {"QueryDevices null", [&] { return QueryDevices(nullptr, nullptr, nullptr, nullptr); }},
      {"Open", [&] { return Open("Reader A", 0, holder); }},
      {"Open null", [&] { return Open(static_cast<jstring>(nullptr), 0, nullptr); }},
      {"Close", [&] { return Close(1); }},
      {"GetCapabilities", [&] { return GetCapabilities(1, caps); }},
      {"GetStatus", [&] { return GetStatus(1, status, r1); }},
      {"GetStatus null", [&] { return GetStatus(1, nullptr, nullptr); }},
      {"Reset", [&] { return Reset(1); }},
      {"Calibrate", [&] { return Calibrate(1); }},
      {"Capture", [&] { return Capture(1, 100, kAnsi381, 0, 0, 0, r1, r2, image); }},
      {"Capture null", [&] { return Capture(1, 100, kAnsi381, 0, 0, 0, nullptr, nullptr, nullptr); }},
      {"CaptureCancel", [&] { return Cancel(1); }},
      {"StartStream", [&] { return StartStream(1); }},
      {"StopStream", [&] { return StopStream(1); }},
      {"GetStreamImage", [&] { return StreamImage(1, 0, kAnsi381, 0, 0, r1, r2, image); }},
      {"SetParameter", [&] { return SetParameter(1, 0x0100, NewBytes({1})); }},
      {"SetParameter null", [&] { return SetParameter(1, 0x0100, nullptr); }},
      {"GetParameter", [&] { return GetParameter(1, 0x0100, p); }},
      {"GetParameter unknown", [&] { return GetParameter(1, 0x0200, nullptr); }},
  };
  // The two totals only grow, so their sum also catches a call that initialises COM and undoes it
  // again: 1 + 0 would become 2 + 1, while a difference would stay at 1.
  const long com = ComInits() + ComUninits();
  for (const auto& c : calls) EXPECT_EQ(c.second(), kNotLoaded) << c.first;
  EXPECT_EQ(ComInits() + ComUninits(), com) << "no COM call while not loaded";
  EXPECT_EQ(GetInt(count, "value"), 3);
  // StringField turns a Java null into this text, so the check is that the name was left null.
  EXPECT_EQ(StringField(Element(d, 0), "name"), u"<null>");
  EXPECT_EQ(GetLong(holder, "value"), 77);
  // GetInts returns an empty vector for a null array and for an empty one alike; only the flag
  // tells them apart.
  bool is_null = false;
  GetInts(caps, "resolutions", &is_null);
  EXPECT_TRUE(is_null);
  GetBytes(status, "vendor_data", &is_null);
  EXPECT_TRUE(is_null);
  EXPECT_EQ(GetInt(r1, "value"), 5);
  EXPECT_EQ(GetInt(r2, "value"), 6);
  GetBytes(image, "m_data", &is_null);
  EXPECT_TRUE(is_null);
  GetBytes(p, "data", &is_null);
  EXPECT_TRUE(is_null);
}

// The stream closes on return, so the whole text is in the file before the caller starts the
// library that reads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Each suite's meaning is the reader library LD_LIBRARY_PATH leads to (its registration in
// reader.cmake sets it): the fixtures check it first.
struct NoReaderLibrary : ReaderOnPathTest {
  // "none" is the one variant for which ReaderOnPath expects a directory without a library. A
  // mismatch fails fatally in SetUp, so the test body is not run against the wrong library.
  NoReaderLibrary() : ReaderOnPathTest("none") {}
};
struct ReaderWithoutLedCtrl : ReaderOnPathTest {
  ReaderWithoutLedCtrl() : ReaderOnPathTest("no-led-ctrl") {}
};
struct ReaderWithoutSeveral : ReaderOnPathTest {
  ReaderWithoutSeveral() : ReaderOnPathTest("no-several") {}
};
struct ReaderLoading : ReaderOnPathTest {
  // The empty variant selects the plain lib directory, not one below lib/variants.
  ReaderLoading() : ReaderOnPathTest("") {}
};

// ---- no reader library on the search path ------------------------------------------------

TEST_F(NoReaderLibrary, InitFailsAndEveryNativeAnswersNotLoaded) {
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_FALSE(ReaderLibraryLoaded());
  ExpectEveryNativeNotLoaded();
  EXPECT_EQ(Exit(), kNotLoaded);
  // A failed load must not be remembered as a success or block another try, and this second try
  // must not initialise COM again.
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_EQ(ComInits(), 1) << "COM once per process, at the first init, even when loading fails";
  EXPECT_EQ(ComThreadCount(), 1);
}

TEST_F(NoReaderLibrary, SetTracingAnswersZeroWhateverItIsGiven) {
  // No Init comes first: tracing can be switched while nothing is loaded, and doing so makes no
  // COM call.
  EXPECT_EQ(SetTracing(true), kOk);
  EXPECT_EQ(SetTracing(false), kOk);
  EXPECT_EQ(ComInits(), 0);
}

// ---- a library without qvfpdd_led_ctrl, or without several entry points ------------------

void ExpectRefusedLibrary() {
  // The log has to be in place before Init, because loading the library already writes the first
  // expected line.
  StartCallLog();
  EXPECT_EQ(Init(), kNotLoaded);
  EXPECT_FALSE(ReaderLibraryLoaded()) << "a refused library is released";
  EXPECT_EQ(CallLog(), (Lines{"load", "unload"})) << "not even qvfpdd_init is called";
  ExpectEveryNativeNotLoaded();
  EXPECT_EQ(Exit(), kNotLoaded);
}

TEST_F(ReaderWithoutLedCtrl, IsRefusedThoughNothingCallsIt) { ExpectRefusedLibrary(); }

TEST_F(ReaderWithoutSeveral, IsRefused) { ExpectRefusedLibrary(); }

// ---- the full stand-in -------------------------------------------------------------------

TEST_F(ReaderLoading, InitAgainWithoutExitReloadsAndInitsWithoutExitOrMoreCom) {
  StartCallLog();
  ASSERT_EQ(Init(), kOk);
  jint again = -1;
  // The second Init runs on a thread whose own COM count is 0, so a rule of once per thread
  // instead of once per process would raise ComInits to 2. The thread detaches before it ends, as
  // JNI requires of an attached native thread.
  std::thread other([&] {
    again = Init();
    DetachCurrentThread();
  });
  // The plain variable may be read only after the join, which orders the write before the read.
  other.join();
  EXPECT_EQ(again, kOk);
  // There is no qvfpdd_exit between the two loads: a repeated Init drops the old library without
  // shutting it down.
  EXPECT_EQ(CallLog(), (Lines{"load", "qvfpdd_init", "unload", "load", "qvfpdd_init"}));
  EXPECT_EQ(ComInits(), 1) << "not again, not even from another thread";
  EXPECT_TRUE(ReaderLibraryLoaded());
}

TEST_F(ReaderLoading, ExitCallsTheLibraryThenReleasesItAndASecondExitIsNotLoaded) {
  StartCallLog();
  ASSERT_EQ(Init(), kOk);
  EXPECT_EQ(Exit(), kOk);
  EXPECT_FALSE(ReaderLibraryLoaded());
  EXPECT_EQ(Exit(), kNotLoaded);
  // The second Exit adds no line, so it never reached a library.
  EXPECT_EQ(CallLog(), (Lines{"load", "qvfpdd_init", "qvfpdd_exit", "unload"}));
  ExpectEveryNativeNotLoaded();
  EXPECT_EQ(ComThreadCount(), 1) << "exit leaves the first init's COM";
}

TEST_F(ReaderLoading, AFailingInitReturnsItsStatusAndLeavesTheLibraryLoaded) {
  // Before Init there is no loaded library for ReaderKit to control, so the failure is scripted
  // through a file, and the variable naming it must be set before Init runs.
  const std::string config = TempDir() + "/failing-init.conf";
  WriteFile(config, std::string(kTwoReaders) + "[script]\nqvfpdd_init = 0x05BA2999\n");
  setenv("QVFPDD_CONFIG", config.c_str(), 1);
  EXPECT_EQ(Init(), 0x05BA2999);
  EXPECT_TRUE(ReaderLibraryLoaded());
  jobject count = NewIntHolder(0);
  // Getting this status instead of kNotLoaded proves that the call went through to the library.
  EXPECT_EQ(QueryDevices(count, NewDescriptions(0), NewIntHolders(0), NewIntHolders(0)), kFpNotInitialized)
      << "the library answers for itself: it was not initialised";
  EXPECT_EQ(Exit(), kFpNotInitialized);
  EXPECT_FALSE(ReaderLibraryLoaded());
}

TEST_F(ReaderLoading, AFailingExitReturnsItsStatusAndStillReleasesTheLibrary) {
  StartCallLog();
  ASSERT_EQ(Init(), kOk);
  // ReaderKit::Find needs the library loaded, so the script can be set only after Init. The
  // scripted -6 must come back unchanged.
  ReaderKit::Find().base().Script("qvfpdd_exit", -6);
  EXPECT_EQ(Exit(), -6);
  EXPECT_FALSE(ReaderLibraryLoaded());
  EXPECT_EQ(CallLog(), (Lines{"load", "qvfpdd_init", "qvfpdd_exit", "unload"}));
  ExpectEveryNativeNotLoaded();
}

}  // namespace
