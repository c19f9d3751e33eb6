// The harness itself: the JVM is up with the module loadable, a JNI warning is caught, and
// the allocation seam counts and fails as asked.
#include <gtest/gtest.h>

#include "harness/jvm.h"
#include "harness/objects.h"

namespace qvtest {
namespace {

TEST(Harness, ObjectsRoundTripThroughFields) {
  jobject fmd = NewFmd(2);
  ASSERT_NE(fmd, nullptr);
  EXPECT_EQ(Length(static_cast<jarray>(GetObject(fmd, "m_views", kFmdViewsSig))), 2);
  SetInt(FmdView(fmd, 1), "quality", 77);
  EXPECT_EQ(GetInt(FmdView(fmd, 1), "quality"), 77);
  SetObject(fmd, "m_data", "[B", NewBytes({1, 2, 3}));
  EXPECT_EQ(GetBytes(fmd), (Bytes{1, 2, 3}));
  bool is_null = false;
  GetBytes(NewRawOutput(), "data", &is_null);
  EXPECT_TRUE(is_null);
  jobjectArray gallery = NewByteArrays({{1}, {}, {2, 3}});
  EXPECT_EQ(ToBytes(static_cast<jbyteArray>(Element(gallery, 2))), (Bytes{2, 3}));
  EXPECT_EQ(Length(static_cast<jarray>(Element(gallery, 1))), 0);
}

TEST(Harness, JniWarningIsCaptured) {
  JNIEnv* env = Env();
  jclass error = env->FindClass("java/lang/IllegalStateException");
  ASSERT_NE(error, nullptr);
  env->ThrowNew(error, "on purpose");
  // A JNI call with an exception pending: -Xcheck:jni warns.
  jclass again = env->FindClass("java/lang/Object");
  env->ExceptionClear();
  if (again) env->DeleteLocalRef(again);
  std::string out = AcceptJvmOutput();
  EXPECT_NE(out.find("WARNING"), std::string::npos) << out;
}

TEST(Harness, AllocationSeamFailsTheNthAndLargeAllocations) {
  EXPECT_EQ(qv_test_alloc_fail(8), 0);
  FailAllocation(2, 2);
  EXPECT_EQ(qv_test_alloc_fail(8), 0);
  EXPECT_EQ(qv_test_alloc_fail(8), 1);
  EXPECT_EQ(qv_test_alloc_fail(8), 1);
  EXPECT_EQ(qv_test_alloc_fail(8), 0);
  FailAllocationsOfAtLeast(100);
  EXPECT_EQ(qv_test_alloc_fail(99), 0);
  EXPECT_EQ(qv_test_alloc_fail(100), 1);
  EXPECT_EQ(AllocationsSeen(), 7);
  ResetAllocationSeam();
  EXPECT_EQ(qv_test_alloc_fail(1000), 0);
}

TEST(Harness, ModuleLoadsThroughTheNativeClass) {
  // Loading Qvmx runs NativeLibrary.load(): the module and its libqvmx.so must load.
  jclass c = FindClass(kQvmx);
  EXPECT_NE(c, nullptr) << ModulePath();
}

}  // namespace
}  // namespace qvtest
