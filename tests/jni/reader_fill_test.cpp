// The image object of a capture is checked before the library is asked and filled after it
// answers, with the fields looked up once and the views taken once. A capture may wait in the
// library for seconds, and Java code may meanwhile give the image object another view array:
// the fill writes only views that were checked, and only into an object that still holds them.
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

// The capture itself succeeded either way: its status and holders say so. The image object
// that no longer holds the views that were checked is not half filled, and neither the views
// it holds now (never checked) nor the ones it let go are written.
TEST(ImageFillRecheck, AViewArrayReplacedOrTakenAwayWhileTheCaptureWaitsLeavesTheImageObjectUnwritten) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  JNIEnv* env = Env();
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replaced" : "taken away");
    LocalFrame frame;
    jobject image = env->NewGlobalRef(NewFid(1));
    jobject old_view = env->NewGlobalRef(FidView(image, 0));
    jobject new_views = env->NewGlobalRef(GetObject(NewFid(1), "m_views", kViewsSig));
    WaitingCapture c;
    c.Run(a, kit, image, [&] { SetObject(image, "m_views", kViewsSig, replace ? new_views : nullptr); });
    EXPECT_EQ(c.status, kOk);
    EXPECT_EQ(c.result, 0) << "an image was delivered";
    bool is_null = false;
    GetBytes(image, "m_data", &is_null);
    EXPECT_TRUE(is_null);
    EXPECT_EQ(GetInt(image, "bpp"), 0);
    EXPECT_EQ(GetInt(old_view, "width"), 0);
    EXPECT_EQ(GetInt(old_view, "m_length"), 0);
    jobject new_view = env->GetObjectArrayElement(static_cast<jobjectArray>(new_views), 0);
    EXPECT_EQ(GetInt(new_view, "width"), 0);
    EXPECT_EQ(GetInt(new_view, "m_length"), 0);
    env->DeleteGlobalRef(new_views);
    env->DeleteGlobalRef(old_view);
    env->DeleteGlobalRef(image);
  }
}

}  // namespace
