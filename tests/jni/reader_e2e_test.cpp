// The Java flow a reader application runs, over whichever reader library the module finds:
// enumerate, open the first reader, capture two impressions of one finger, extract a
// template from each captured image record and compare them, and compare against another
// finger. Registered twice, over the simulator and over the libfprint library (whose virtual
// image device this test feeds); the argument --reader=fprint says the run must have loaded
// the latter.
#include <gtest/gtest.h>
#include <string>

#include "fprint_support.h"
#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;
using namespace fprinttest;

namespace {

constexpr jint kThreshold = 300;  // the processing library's scores run 0..1000
constexpr uint64_t kFinger = 11;  // the simulator's first reader holds finger 11
constexpr uint32_t kW = 320, kH = 400;

bool OverFprint() {
  for (const std::string& arg : ::testing::internal::GetArgvs())
    if (arg == "--reader=fprint") return true;
  return false;
}

jint Extract(jobject fid, jobject fmd) {
  return CallStaticInt(kQvmx, "QvmxCreateFmdFromFid", "([BIIILjava/lang/Object;)I",
                       static_cast<jobject>(GetByteArray(fid)), kAnsi381, 1, kAnsi378, fmd);
}

jint FromRaw(const Bytes& pixels, jint w, jint h, jobject fmd) {
  return CallStaticInt(kQvmx, "QvmxCreateFmdFromRaw", "([BIIIIIILjava/lang/Object;)I",
                       static_cast<jobject>(NewBytes(pixels)), w, h, 500, 1, 0, kAnsi378, fmd);
}

jint Score(jobject a, jobject b) {
  jobject score = NewIntHolder(-1);
  EXPECT_EQ(CallStaticInt(kQvmx, "QvmxCompare", "([BII[BIILjava/lang/Object;)I",
                          static_cast<jobject>(GetByteArray(a)), kAnsi378, 0, static_cast<jobject>(GetByteArray(b)),
                          kAnsi378, 0, score),
            kOk);
  return GetInt(score, "value");
}

// One capture into `fid`: the simulator's reader has the finger on it; the virtual device
// gets it from this test once the capture waits for it.
jint CaptureFinger(jlong h, VirtualImage* device, uint64_t impression, jobject fid) {
  if (!OverFprint()) {
    jobject result = NewIntHolder(-1), quality = NewIntHolder(-1);
    return Capture(h, 0, kAnsi381, 0, 0, 10000, result, quality, fid);
  }
  jint status = -1;
  jobject global = Env()->NewGlobalRef(fid);
  JavaThread capture([&] {
    jobject result = NewIntHolder(-1), quality = NewIntHolder(-1);
    status = Capture(h, 0, kAnsi381, 0, 0, kWaitForever, result, quality, global);
  });
  EXPECT_EQ(WaitReady(h), kOk);
  EXPECT_TRUE(device->SendImage(kW, kH, Finger(kFinger, impression, kW, kH)));
  capture.join();
  Env()->DeleteGlobalRef(global);
  return status;
}

TEST(ReaderEndToEnd, EnumerateOpenCaptureExtractCompare) {
  if (OverFprint()) VirtualImage::Enable();
  ASSERT_EQ(readertest::Init(), kOk);
  ASSERT_EQ(FprintLibraryLoaded(), OverFprint()) << "the reader library this run is registered for";

  // Ask with no room first: the answer is the number of readers.
  jobject count = NewIntHolder(0);
  const jint asked = QueryDevices(count, NewDescriptions(0), NewIntHolders(0), NewIntHolders(0));
  ASSERT_TRUE(asked == kOk || asked == kMoreData);
  const int n = GetInt(count, "value");
  ASSERT_GE(n, 1);
  jobjectArray descriptions = NewDescriptions(n);
  ASSERT_EQ(QueryDevices(count, descriptions, NewIntHolders(n), NewIntHolders(n)), kOk);
  jstring name = static_cast<jstring>(GetObject(Element(descriptions, 0), "name", "Ljava/lang/String;"));
  jobject holder = NewLongHolder(0);
  ASSERT_EQ(Open(name, 0, holder), kOk);
  const jlong h = GetLong(holder, "value");
  VirtualImage device;
  if (OverFprint()) ASSERT_TRUE(device.Connect());

  jobject first = NewFid(1), second = NewFid(1);
  ASSERT_EQ(CaptureFinger(h, &device, 0, first), kOk);
  ASSERT_EQ(CaptureFinger(h, &device, 1, second), kOk);
  jobject t0 = NewFmd(1), t1 = NewFmd(1), other = NewFmd(1);
  ASSERT_EQ(Extract(first, t0), kOk);
  ASSERT_EQ(Extract(second, t1), kOk);
  const jint w = GetInt(FidView(first, 0), "width"), hgt = GetInt(FidView(first, 0), "height");
  ASSERT_EQ(FromRaw(Finger(500, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(hgt)), w, hgt, other), kOk);
  const jint mate = Score(t0, t1), stranger = Score(t0, other);
  EXPECT_GT(mate, kThreshold) << "two captures of one finger";
  EXPECT_LT(stranger, kThreshold) << "another finger";

  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(readertest::Exit(), kOk);
}

}  // namespace
