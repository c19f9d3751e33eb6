// The image object of a capture is checked before the library is asked and filled after it
// answers, with the fields looked up once. A capture may wait in the library for seconds,
// and Java code may meanwhile give the image object another view array: the fill must take
// the array the object holds when the image arrives, checked again before anything is
// written.
#include <gtest/gtest.h>

#include <thread>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;

namespace {

const char kViewsSig[] = "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;";

// Starts a capture on reader A (which waits for a finger) on its own thread, runs change()
// while it waits, then places a finger. The capture's status, and its first holder.
struct WaitingCapture {
  jint status = -1;
  jint result = -1;

  template <typename Change>
  void Run(jlong handle, const ReaderKit* kit, jobject image, Change&& change) {
    std::thread capture([&] {
      JNIEnv* env = Env();
      env->PushLocalFrame(16);
      jobject r1 = NewIntHolder(-1), r2 = NewIntHolder(-1);
      status = Capture(handle, 0, kAnsi381, 0, 0, kWaitForever, r1, r2, image);
      result = GetInt(r1, "value");
      env->PopLocalFrame(nullptr);
      DetachCurrentThread();
    });
    ASSERT_EQ(kit->WaitForCaptures(0, 1), 1);
    change();
    kit->PlaceFinger(0, 4);
    capture.join();
  }
};

TEST(ImageFillRecheck, AViewArrayReplacedWhileTheCaptureWaitsIsTheOneFilled) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  JNIEnv* env = Env();
  jobject image = env->NewGlobalRef(NewFid(1));
  jobject old_view = env->NewGlobalRef(FidView(image, 0));
  WaitingCapture c;
  c.Run(a, kit, image, [&] { SetObject(image, "m_views", kViewsSig, GetObject(NewFid(1), "m_views", kViewsSig)); });
  EXPECT_EQ(c.status, kOk);
  EXPECT_EQ(c.result, 0) << "an image was delivered";
  EXPECT_EQ(GetBytes(image).size(), 36u + 14 + 64 * 80);
  jobject view = FidView(image, 0);
  EXPECT_FALSE(env->IsSameObject(view, old_view));
  EXPECT_EQ(GetInt(view, "width"), 64);
  EXPECT_EQ(GetInt(view, "height"), 80);
  EXPECT_EQ(GetInt(view, "m_image_offset"), 36 + 14);
  // The view the object no longer holds is left alone.
  EXPECT_EQ(GetInt(old_view, "width"), 0);
  EXPECT_EQ(GetInt(old_view, "m_length"), 0);
  env->DeleteGlobalRef(old_view);
  env->DeleteGlobalRef(image);
}

TEST(ImageFillRecheck, AViewArrayTakenAwayWhileTheCaptureWaitsLeavesTheImageObjectUnwritten) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  JNIEnv* env = Env();
  jobject image = env->NewGlobalRef(NewFid(1));
  WaitingCapture c;
  c.Run(a, kit, image, [&] { SetObject(image, "m_views", kViewsSig, nullptr); });
  // The capture itself succeeded: its status and holders say so; the image object that can
  // no longer take the image is not half filled.
  EXPECT_EQ(c.status, kOk);
  EXPECT_EQ(c.result, 0);
  bool is_null = false;
  GetBytes(image, "m_data", &is_null);
  EXPECT_TRUE(is_null);
  EXPECT_EQ(GetInt(image, "bpp"), 0);
  env->DeleteGlobalRef(image);
}

}  // namespace
