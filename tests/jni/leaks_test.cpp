// Many calls of each native: nothing grows. Local references: -Xcheck:jni warns (and the
// harness fails the test) once a native holds more than 32 at a time, so the loops inside the
// natives (gallery templates, candidates, record views, readers) are run here longer than
// that. Native memory: what malloc has handed out (mallinfo2) stays where it was after a
// warm-up, within a bound far below what one lost buffer per call would add. mallinfo2 does not
// see ASan's allocator, and programs with a JVM run without LeakSanitizer's exit check, so in
// the ASan build the loops are short and check local references, pins and ASan's other faults;
// the heap is counted in the plain build. Loops are sized by each call's cost and use small
// images, so the whole suite takes seconds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "badinput_support.h"
#include "badinput_table.h"
#include "kit/qvmx_api.h"
#include "fingersynth.h"
#include "qv_heap.h"

using namespace qvtest;

namespace hardening {
namespace {

// Heap growth allowed across a measured loop. The smallest buffer a native makes (a
// one-byte parameter) costs malloc 32 bytes; lost once per call over the shortest loop (200
// calls) it would add 6400 bytes, so the bound sits below that; what the JVM itself keeps
// allocating in the background stays far below it too.
constexpr size_t kHeapBound = 4096;

// Calls per native: expensive ones (extraction, matching, coding, quality) fewer.
int Calls(const std::string& method) {
  static const std::map<std::string, int> costly = {
      {"QvmxCreateFmdFromRaw", 200}, {"QvmxCreateFmdFromFid", 200}, {"QvmxCompare", 400},
      {"QvmxIdentify", 400},        {"QvmxImportQvFid", 200},      {"QvmxImportRaw", 200},
      {"QvmxAddToEnrollment", 400}, {"QvmxCreateEnrollmentFmd", 200}, {"QvmxC_CompressFid", 200},
      {"QvmxC_CompressRaw", 200},   {"QvmxC_ExpandFid", 200},      {"QvmxC_ExpandRaw", 200},
      {"QvmxQ_NfiqFid", 200},       {"QvmxQ_NfiqRaw", 200},        {"QvmxImportFmd", 1000},
      {"QvfpddCapture", 400},       {"QvfpddGetStreamImage", 400},
  };
  auto it = costly.find(method);
  return it == costly.end() ? 2000 : it->second;
}

// Makes the collector run once, so what its first collections allocate for good is there
// before any measurement.
void CollectOnce() {
  static const bool done = [] {
    JNIEnv* env = Env();
    jclass system = FindClass("java/lang/System");
    jmethodID gc = system ? env->GetStaticMethodID(system, "gc", "()V") : nullptr;
    if (gc) env->CallStaticVoidMethod(system, gc);
    CheckNoException("System.gc");
    // A young collection as well: garbage enough to fill the young generation.
    for (int i = 0; i < 256; ++i) {
      jbyteArray garbage = env->NewByteArray(1 << 20);
      if (garbage) env->DeleteLocalRef(garbage);
      CheckNoException("NewByteArray");
    }
    if (system) env->DeleteLocalRef(system);
    return true;
  }();
  (void)done;
}

// Runs call() `calls` times after a warm-up and checks the heap growth across the loop. The
// JVM allocates for itself now and then (its compiler threads, a few KiB at a time), so a loop
// that grew past the bound is run again, up to three times: a leak grows in each, the JVM's
// one-off in one at most.
template <typename Call>
void ExpectSteady(const std::string& what, int calls, Call&& call) {
  SCOPED_TRACE(what);
#if !QV_HEAP_COUNTED
  // LeakSanitizer sees a block lost by one call as well as by thousands.
  calls = std::max(4, calls / 25);
#endif
  CollectOnce();
  const int warm_up = std::max(20, calls / 4);
  for (int i = 0; i < warm_up; ++i) {
    LocalFrame frame;
    call();
  }
  const size_t printed = JvmOutputSize();
  size_t before = 0, after = 0;
  for (int loop = 0; loop < 3; ++loop) {
    before = HeapInUse();
    for (int i = 0; i < calls; ++i) {
      LocalFrame frame;
      call();
    }
    after = HeapInUse();
    if (!QV_HEAP_COUNTED || after <= before + kHeapBound) break;
  }
  EXPECT_EQ(JvmOutputSince(printed), "") << "the JVM printed during the loop";
  EXPECT_EQ(OutstandingPins(), 0) << "Java memory left pinned";
#if QV_HEAP_COUNTED
  EXPECT_LE(after > before ? after - before : 0, kHeapBound)
      << calls << " calls, in each of three loops: the last " << before << " -> " << after << " bytes in use";
#else
  (void)before;
  (void)after;
#endif
}

class Leaks : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HardeningEnvironment());
    // The processing library as it ships: recording nothing of its calls.
    KitControl::Qvmx().Record(false);
  }
};

// Each native's good call, over and over: the status stays the good one every time.
TEST_P(Leaks, RepeatedCalls) {
  ASSERT_TRUE(WatchPins());
  const jlong handle = InitAndOpenReader();
  ASSERT_NE(handle, 0);
  UseReader(true, handle);
  for (const Native& n : AllNatives()) {
    if (GetParam() != std::string(n.method)) continue;
    int wrong = 0;
    ExpectSteady(n.method, Calls(n.method), [&] {
      if (n.prepare) n.prepare();
      Args args = n.good();
      ResetKits();
      if (CallNative(n.cls, n.method, n.sig, Values(args)) != n.good_status) ++wrong;
      if (n.cleanup) n.cleanup(args);
    });
    EXPECT_EQ(wrong, 0) << "calls that did not give the good status";
  }
}

INSTANTIATE_TEST_SUITE_P(Processing, Leaks,
                         ::testing::ValuesIn(std::begin(kProcessingMethods), std::end(kProcessingMethods)),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });
INSTANTIATE_TEST_SUITE_P(Reader, Leaks, ::testing::ValuesIn(std::begin(kReaderMethods), std::end(kReaderMethods)),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// The two natives without arguments: the reader library loaded and released over and over.
TEST(LeaksLoading, InitAndExitRepeated) {
  ASSERT_TRUE(HardeningEnvironment());
  ASSERT_TRUE(WatchPins());
  int wrong = 0;
  ExpectSteady("QvfpddInit and QvfpddExit", 200, [&] {
    if (CallNative(kQvfpdd, "QvfpddInit", "()I", {}) != kOk) ++wrong;
    if (CallNative(kQvfpdd, "QvfpddExit", "()I", {}) != kOk) ++wrong;
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(ReaderLibraryLoaded());
}

// ---- the natives' loops, longer than 32 ----------------------------------------------------

constexpr int kWide = 40;  // beyond the 32 local references -Xcheck:jni allows a native frame

void PutBe(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

// An ANSI 378 template with n copies of the one view of `one`, each a view of its own.
Bytes ManyViewTemplate(const Bytes& one, int n) {
  const size_t header = 26;
  Bytes view(one.begin() + header, one.end());
  Bytes out(one.begin(), one.begin() + header);
  for (int i = 0; i < n; ++i) {
    view[0] = static_cast<uint8_t>(1 + i / 16);                          // finger position
    view[1] = static_cast<uint8_t>((i % 16) << 4 | (view[1] & 0x0F));    // view number
    out.insert(out.end(), view.begin(), view.end());
  }
  PutBe(out, 8, out.size(), 2);
  out[24] = static_cast<uint8_t>(n);
  return out;
}

// An ANSI 381 record with n copies of the one view of `one`.
Bytes ManyViewRecord(const Bytes& one, int n) {
  const size_t header = 36;
  Bytes view(one.begin() + header, one.end());
  Bytes out(one.begin(), one.begin() + header);
  for (int i = 0; i < n; ++i) {
    view[5] = static_cast<uint8_t>(n);      // view count
    view[6] = static_cast<uint8_t>(i + 1);  // view number
    out.insert(out.end(), view.begin(), view.end());
  }
  PutBe(out, 8, out.size(), 6);
  out[22] = static_cast<uint8_t>(n);
  return out;
}

// A one-view 381 record of a 24 x 24 image: many views stay small.
Bytes TinyRecord() {
  const Bytes pixels = fingersynth::Generate(3, 0, 24, 24, fingersynth::Options::Reference());
  uint32_t size = 0;
  EXPECT_EQ(qvmx_raw_convert(pixels.data(), 576, 24, 24, 500, 1, 0, kAnsi381, 0, 0, nullptr, &size), kMoreData);
  Bytes out(size);
  EXPECT_EQ(qvmx_raw_convert(pixels.data(), 576, 24, 24, 500, 1, 0, kAnsi381, 0, 0, out.data(), &size), kOk);
  out.resize(size);
  return out;
}

class WideLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HardeningEnvironment());
    ASSERT_TRUE(WatchPins());
  }
};

TEST_F(WideLoops, TemplateWithManyViews) {
  const Bytes fmd = ManyViewTemplate(GetSamples().fmd378, kWide);
  ExpectSteady("QvmxImportFmd, 40 views", 200, [&] {
    jobject target = NewFmd(kWide);
    ASSERT_EQ(CallNative(kQvmx, "QvmxImportFmd", "(I[BILjava/lang/Object;)I",
                         {J(kAnsi378), J(static_cast<jobject>(NewBytes(fmd))), J(kAnsi378), J(target)}),
              kOk);
    ResetKits();
    EXPECT_EQ(GetInt(FmdView(target, kWide - 1), "finger_position"), 1 + (kWide - 1) / 16);
  });
}

TEST_F(WideLoops, ImageRecordWithManyViews) {
  const Bytes fid = ManyViewRecord(TinyRecord(), kWide);
  ExpectSteady("QvmxImportFid, 40 views", 200, [&] {
    jobject target = NewFid(kWide);
    ASSERT_EQ(CallNative(kQvmx, "QvmxImportFid", "([BILjava/lang/Object;)I",
                         {J(static_cast<jobject>(NewBytes(fid))), J(kAnsi381), J(target)}),
              kOk);
    ResetKits();
    EXPECT_EQ(GetInt(FidView(target, kWide - 1), "view_number"), kWide);
  });
  // Compression hands its 40-view output to the same filler.
  ExpectSteady("QvmxC_CompressFid, 40 views", 100, [&] {
    jobject target = NewFid(kWide);
    ASSERT_EQ(CallNative(kQvmxCompression, "QvmxC_CompressFid", "([BIILjava/lang/Object;)I",
                         {J(static_cast<jobject>(NewBytes(fid))), J(kAnsi381), J(jint(0)), J(target)}),
              kOk);
    ResetKits();
    EXPECT_EQ(GetInt(FidView(target, kWide - 1), "view_number"), kWide);
  });
}

TEST_F(WideLoops, IdentificationOverALargeGallery) {
  // The probe against 40 copies of itself: every one is a candidate.
  const Bytes& probe = GetSamples().fmd378;
  const std::vector<Bytes> gallery(kWide, probe);
  ExpectSteady("QvmxIdentify, 40 templates and candidates", 100, [&] {
    jobject count = NewIntHolder(-1);
    jobjectArray candidates = NewCandidates(kWide);
    ASSERT_EQ(CallNative(kQvmx, "QvmxIdentify", "([BII[[BIILjava/lang/Object;[Ljava/lang/Object;)I",
                         {J(static_cast<jobject>(NewBytes(probe))), J(kAnsi378), J(jint(0)),
                          J(static_cast<jobject>(NewByteArrays(gallery))), J(kAnsi378), J(jint(0)), J(count),
                          J(static_cast<jobject>(candidates))}),
              kOk);
    ResetKits();
    ASSERT_EQ(GetInt(count, "value"), kWide);
    EXPECT_EQ(GetInt(Element(candidates, kWide - 1), "view_index"), 0);
  });
}

TEST_F(WideLoops, EnumerationOfManyReaders) {
  ASSERT_NE(InitAndOpenReader(), 0);
  ReaderKit kit = ReaderKit::Find();
  ASSERT_TRUE(kit.ok());
  std::string config;
  for (int i = 0; i < kWide; ++i)
    config += "[reader]\nname = Reader " + std::to_string(i) + "\nserial = S" + std::to_string(i) +
              "\nvendor = V\nproduct = P\nfinger = present\n";
  ASSERT_EQ(kit.Configure(config), 0);
  ExpectSteady("QvfpddQueryDevices, 40 readers", 200, [&] {
    jobject count = NewIntHolder(kWide);
    jobjectArray descriptions = NewDescriptions(kWide);
    ASSERT_EQ(CallNative(kQvfpdd, "QvfpddQueryDevices",
                         "(Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;)I",
                         {J(count), J(static_cast<jobject>(descriptions)),
                          J(static_cast<jobject>(NewIntHolders(kWide))), J(static_cast<jobject>(NewIntHolders(kWide)))}),
              kOk);
    ResetKits();
    ASSERT_EQ(GetInt(count, "value"), kWide);
    EXPECT_TRUE(StringField(Element(descriptions, kWide - 1), "name") == u"Reader 39");
  });
}

}  // namespace
}  // namespace hardening

// The JVM's own C heap must hold still while the module's is measured: the serial collector
// with a fixed heap keeps no growing side tables (G1's remembered sets grow by tens of
// kilobytes as garbage comes and goes, which would hide a small leak), and without the JIT
// no compilation allocates in the middle of a loop.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qvtest::JvmConfig config;
  config.max_heap = "-Xmx256m";
  config.extra_options = {"-XX:+UseSerialGC", "-Xms256m", "-Xint"};
  qvtest::InstallJvmTestEnvironment(config);
  return RUN_ALL_TESTS();
}
