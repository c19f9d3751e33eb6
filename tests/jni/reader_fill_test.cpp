// The image object of a capture is checked before the library is asked and filled after it
// answers, with the fields looked up once and the views taken once. A capture may wait in the
// library for seconds, and Java code may meanwhile give the image object another view array:
// the fill writes only views that were checked, and only into an object that still holds them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;

namespace {

const char kViewsSig[] = "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;";

// Both suites need the full stand-in first on LD_LIBRARY_PATH (reader_fill.cmake registers
// them so): the fixture checks it first.
using ImageFillRecheck = FullStandInTest;
using QueryElementSwap = FullStandInTest;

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
TEST_F(ImageFillRecheck, AViewArrayReplacedOrTakenAwayWhileTheCaptureWaitsLeavesTheImageObjectUnwritten) {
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

// Another Java thread swaps elements of the three arrays, and the objects a description
// points to, for null or for objects of another class, while enumerations run. Each query
// answers 0 or a refusal; what it fills is what it checked (under -Xcheck:jni nothing is
// reported, and no store lands on a swapped-in object).
TEST_F(QueryElementSwap, AnEnumerationFillsTheObjectsItCheckedWhateverJavaSwapsMeanwhile) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  JNIEnv* env = Env();
  const char kIdSig[] = "Lcom/quenvora/kovirel/Reader$Id;";
  const char kVersionSig[] = "Lcom/quenvora/kovirel/Reader$Version;";
  const char kInfoSig[] = "Lcom/quenvora/kovirel/Reader$VersionInfo;";
  auto global = [env](jobject o) { return env->NewGlobalRef(o); };
  // Object arrays, as a caller may pass: any object can be stored into them.
  jobjectArray descriptions = static_cast<jobjectArray>(global(NewObjectArray("java/lang/Object", 2)));
  {
    jobjectArray made = NewDescriptions(2);
    for (int i = 0; i < 2; ++i) SetElement(descriptions, i, Element(made, i));
  }
  jobjectArray codes_1448 = static_cast<jobjectArray>(global(NewObjectArray("java/lang/Object", 2)));
  jobjectArray codes_1444 = static_cast<jobjectArray>(global(NewObjectArray("java/lang/Object", 2)));
  jobject holders[2] = {global(NewIntHolder(-1)), global(NewIntHolder(-1))};
  for (int i = 0; i < 2; ++i) {
    SetElement(codes_1448, i, holders[0]);
    SetElement(codes_1444, i, holders[1]);
  }
  jobject description = global(Element(descriptions, 0));
  jobject id = global(GetObject(description, "id", kIdSig));
  jobject version = global(GetObject(description, "version", kVersionSig));
  jobject hardware = global(GetObject(version, "hardware_version", kInfoSig));
  // Strangers: a holder where a description belongs (its field must never be written), and
  // an object with no field at all where a holder belongs.
  jobject stranger = global(NewIntHolder(-5));
  jobject plain = global(NewPlainObject());

  auto restore = [&] {
    SetElement(descriptions, 0, description);
    SetElement(codes_1448, 1, holders[0]);
    SetElement(codes_1444, 0, holders[1]);
    SetObject(description, "id", kIdSig, id);
    SetObject(version, "hardware_version", kInfoSig, hardware);
  };
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    JNIEnv* e = Env();
    for (unsigned n = 0; !stop.load(); ++n) {
      e->PushLocalFrame(8);
      switch (n % 6) {
        case 0: SetElement(descriptions, 0, nullptr); break;
        case 1: SetElement(descriptions, 0, stranger); break;
        case 2: SetElement(codes_1448, 1, nullptr); break;
        case 3: SetElement(codes_1444, 0, plain); break;
        case 4: SetObject(description, "id", kIdSig, nullptr); SetObject(version, "hardware_version", kInfoSig, nullptr); break;
        default: restore();
      }
      e->PopLocalFrame(nullptr);
    }
    DetachCurrentThread();
  });
  int filled = 0, refused = 0, other = 0;
  for (int i = 0; i < 3000; ++i) {
    LocalFrame frame;
    jobject count = NewIntHolder(2);
    const jint status = QueryDevices(count, descriptions, codes_1448, codes_1444);
    if (status == kOk) ++filled;
    else if (status == kRefused) ++refused;
    else ++other;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(other, 0) << filled << " filled, " << refused << " refused";
  EXPECT_EQ(GetInt(stranger, "value"), -5) << "a swapped-in object was written";
  // Everything put back, a query fills what it was given.
  restore();
  EXPECT_EQ(QueryDevices(NewIntHolder(2), descriptions, codes_1448, codes_1444), kOk);
  EXPECT_EQ(GetInt(holders[0], "value"), 7) << "reader B's code at 1448, the last one filled";
  EXPECT_EQ(GetInt(stranger, "value"), -5);
  for (jobject o : {static_cast<jobject>(descriptions), static_cast<jobject>(codes_1448),
                    static_cast<jobject>(codes_1444), holders[0], holders[1], description, id, version, hardware,
                    stranger, plain})
    env->DeleteGlobalRef(o);
}

}  // namespace
