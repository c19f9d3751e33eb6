// The JNIEnv stand-in: what the suites rely on it to catch, and that it catches nothing in
// correct use. Each "native" here is a small function with a native's signature, called
// through Env::Call as the suites call the module's.
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakejni::Env;
using fakejni::Vm;

// Both names use the slash form that FindClass takes. The Vm constructor registers both classes,
// so New works on them without a DefineClass first.
const char kIntHolder[] = "com/quenvora/kovirel/IntHolder";
const char kFid[] = "com/quenvora/kovirel/qvfpdd/FidImpl";

using Native = jint(JNICALL*)(JNIEnv*, jclass, jobject);

// The class reference is deleted before the write because a jfieldID is not a reference and stays
// valid without it. That is why CorrectUseReportsNothing can expect a peak of 1 and none left; the
// holder argument is not part of that count.
jint JNICALL SetHolderRight(JNIEnv* env, jclass, jobject holder) {
  jclass c = env->GetObjectClass(holder);
  jfieldID f = env->GetFieldID(c, "value", "I");
  env->DeleteLocalRef(c);
  env->SetIntField(holder, f, 7);
  return 0;
}

// The second look-up would succeed by itself, as IntHolder has an int field named value. What is
// reported is making it while the first one's exception is pending; the failed look-up alone is no
// misuse.
jint JNICALL IgnoresPendingException(JNIEnv* env, jclass, jobject holder) {
  jclass c = env->GetObjectClass(holder);
  env->GetFieldID(c, "missing", "I");  // NoSuchFieldError now pending
  env->GetFieldID(c, "value", "I");
  return 0;
}

// Each GetObjectClass call makes a new local reference, even for the same class. The count passes
// the default capacity of 32 at the 33rd pass, and the seven passes after it must add no further
// report.
jint JNICALL LeaksInLoop(JNIEnv* env, jclass, jobject holder) {
  for (int i = 0; i < 40; ++i) env->GetObjectClass(holder);
  return 0;
}

jint JNICALL UsesDeletedRef(JNIEnv* env, jclass, jobject holder) {
  jclass c = env->GetObjectClass(holder);
  env->DeleteLocalRef(c);
  env->GetFieldID(c, "value", "I");
  return 0;
}

// The ID and the value are both right for an int field; only the object is of another class. JNI
// takes the ID on trust, so a real JVM could write into an unrelated part of the object.
jint JNICALL FieldOfOtherClass(JNIEnv* env, jclass, jobject fid) {
  jclass holder = env->FindClass(kIntHolder);
  jfieldID f = env->GetFieldID(holder, "value", "I");
  env->SetIntField(fid, f, 1);
  return 0;
}

// The new array is a valid object of class [I, while m_data is declared [B. SetObjectField takes a
// plain jobject, so the C++ types cannot catch the mismatch.
jint JNICALL WrongClassInField(JNIEnv* env, jclass, jobject fid) {
  jclass c = env->GetObjectClass(fid);
  jfieldID f = env->GetFieldID(c, "m_data", "[B");
  env->SetObjectField(fid, f, env->NewIntArray(3));
  return 0;
}

// jboolean is an unsigned byte, so 2 compiles without a cast, although JNI defines only JNI_FALSE
// (0) and JNI_TRUE (1).
jint JNICALL BooleanTwo(JNIEnv* env, jclass, jobject status) {
  jclass c = env->GetObjectClass(status);
  env->SetBooleanField(status, env->GetFieldID(c, "finger_detected", "Z"), 2);
  return 0;
}

// Modified UTF-8 has no four-byte form: a character outside the basic plane is written as two
// surrogates of three bytes each. The lead byte 0xF0 is therefore already wrong.
jint JNICALL FourByteUtf8(JNIEnv* env, jclass, jobject) {
  env->NewStringUTF("reader \xF0\x9F\x96\x90");
  return 0;
}

// 0xC3 opens a two-byte sequence, but the string's terminating zero stands where the continuation
// byte has to be.
jint JNICALL CutUtf8(JNIEnv* env, jclass, jobject) {
  env->NewStringUTF("caf\xC3");
  return 0;
}

// The index equals the length, so for the four-byte array this is p[4], the first byte past the
// end. The overrun has to be reported even though JNI_ABORT copies nothing back.
jint JNICALL WritesPastPin(JNIEnv* env, jclass, jobject array) {
  auto a = static_cast<jbyteArray>(array);
  jbyte* p = env->GetByteArrayElements(a, nullptr);
  p[env->GetArrayLength(a)] = 1;
  env->ReleaseByteArrayElements(a, p, JNI_ABORT);
  return 0;
}

jint JNICALL ReleasesTwice(JNIEnv* env, jclass, jobject array) {
  auto a = static_cast<jbyteArray>(array);
  jbyte* p = env->GetByteArrayElements(a, nullptr);
  env->ReleaseByteArrayElements(a, p, JNI_ABORT);
  env->ReleaseByteArrayElements(a, p, JNI_ABORT);
  return 0;
}

jint JNICALL NullObject(JNIEnv* env, jclass, jobject) {
  env->GetObjectClass(nullptr);
  return 0;
}

jint JNICALL MakesGlobalRef(JNIEnv* env, jclass, jobject holder) {
  env->NewGlobalRef(holder);
  return 0;
}

jint JNICALL LooksUpMethod(JNIEnv* env, jclass, jobject holder) {
  jclass c = env->GetObjectClass(holder);
  env->GetMethodID(c, "toString", "()Ljava/lang/String;");
  return 0;
}

// The null class adds no second problem: the one report is the call itself, since ThrowNew is not
// among the functions the table implements.
jint JNICALL ThrowsItself(JNIEnv* env, jclass, jobject) {
  env->ThrowNew(nullptr, "no");
  return 0;
}

struct Misuse {
  const char* name;
  Native native;
  const char* arg_class;  // "" for a byte[4]
  const char* problem;    // part of the one problem reported
};

class FakeJni : public ::testing::Test {
 protected:
  // An empty name selects the byte array. Its four elements matter, because the text expected for
  // WritesPastPin names an array of 4 bytes.
  jobject Make(const std::string& cls) { return cls.empty() ? vm.NewBytes({1, 2, 3, 4}) : vm.New(cls); }
  // vm has to stand before env: env keeps a reference to it, and members are built in this order
  // and destroyed in reverse. GoogleTest makes a new fixture for each test, so no problems carry
  // over between tests.
  Vm vm;
  Env env{vm};
};

TEST_F(FakeJni, ReportsEachMisuseOnce) {
  const Misuse cases[] = {
      {"exception ignored", IgnoresPendingException, kIntHolder, "GetFieldID: called with an exception pending"},
      {"local references in a loop", LeaksInLoop, kIntHolder, "more than 32 local references alive at once"},
      {"deleted reference used", UsesDeletedRef, kIntHolder, "GetFieldID: deleted local reference"},
      {"field ID of another class", FieldOfOtherClass, kFid,
       "field com/quenvora/kovirel/IntHolder.value used on an object of class com/quenvora/kovirel/qvfpdd/FidImpl"},
      {"int[] stored in a byte[] field", WrongClassInField, kFid, "stored an object of class [I in field m_data"},
      {"boolean 2", BooleanTwo, "com/quenvora/kovirel/ReaderStatus", "boolean finger_detected set to 2"},
      {"four-byte UTF-8", FourByteUtf8, kIntHolder, "NewStringUTF: not modified UTF-8 (byte 0xF0"},
      {"cut UTF-8", CutUtf8, kIntHolder, "NewStringUTF: not modified UTF-8 (cut two-byte sequence)"},
      {"write past a pinned array", WritesPastPin, "", "wrote past the end of a pinned array of 4 bytes"},
      {"released twice", ReleasesTwice, "", "not a pin of this array"},
      {"null object", NullObject, kIntHolder, "GetObjectClass: null reference"},
      {"global reference", MakesGlobalRef, kIntHolder, "unexpected JNI call 21 (NewGlobalRef)"},
      {"method look-up", LooksUpMethod, kIntHolder, "unexpected JNI call 33 (GetMethodID)"},
      {"exception thrown", ThrowsItself, kIntHolder, "unexpected JNI call 14 (ThrowNew)"},
  };
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one Vm, so the list is emptied first; otherwise the count below would
    // include the problems of earlier cases.
    vm.ClearProblems();
    env.Call(c.native, Make(c.arg_class));
    std::vector<std::string> problems = vm.Problems();
    // This is an ASSERT because the next line reads problems[0]. A failure here ends the whole
    // test, so later cases do not run.
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "none" : problems[0] + " ...");
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

TEST_F(FakeJni, CorrectUseReportsNothing) {
  jobject holder = vm.New(kIntHolder);
  EXPECT_EQ(env.Call(SetHolderRight, holder), 0);
  EXPECT_EQ(vm.Int(holder, "value"), 7);
  // The streamed text is evaluated only when the check fails, and then the list has a first
  // element to read.
  EXPECT_TRUE(vm.Problems().empty()) << vm.Problems()[0];
  EXPECT_EQ(env.last().local_refs_left, 0);
  EXPECT_EQ(env.last().peak_local_refs, 1);
  EXPECT_EQ(env.last().exception, "");
}

jint JNICALL ClearsMissingField(JNIEnv* env, jclass, jobject holder) {
  jclass c = env->GetObjectClass(holder);
  jfieldID f = env->GetFieldID(c, "value", "I");  // a LongHolder's value is "J"
  jint pending = env->ExceptionCheck();
  // The throwable is taken before ExceptionClear, so that its class can still be tested once
  // nothing is pending.
  jthrowable t = env->ExceptionOccurred();
  jclass error = env->FindClass("java/lang/NoSuchFieldError");  // with the exception pending: a problem
  env->ExceptionClear();
  error = env->FindClass("java/lang/NoSuchFieldError");
  jint right = env->IsInstanceOf(t, error);
  // Each answer gets its own bit: null ID 1, pending 2, right class 4, still pending 8. The
  // expected 7 means the first three hold and the last does not.
  return (f == nullptr) | (pending << 1) | (right << 2) | (env->ExceptionCheck() << 3);
}

TEST_F(FakeJni, MissingFieldIsNullWithNoSuchFieldErrorPending) {
  jint bits = env.Call(ClearsMissingField, vm.New("com/quenvora/kovirel/LongHolder"));
  EXPECT_EQ(bits, 1 | 2 | 4);  // null ID, pending, of class NoSuchFieldError, cleared after
  // The single problem is the FindClass call; ExceptionCheck, ExceptionOccurred and ExceptionClear
  // are allowed while an exception is pending.
  ASSERT_EQ(vm.Problems().size(), 1u);
  EXPECT_NE(vm.Problems()[0].find("FindClass: called with an exception pending"), std::string::npos);
}

jint JNICALL LeavesException(JNIEnv* env, jclass, jobject array) {
  env->GetObjectArrayElement(static_cast<jobjectArray>(array), 5);
  return 0;
}

TEST_F(FakeJni, FrameReportsWhatTheNativeLeft) {
  // An index past the end is Java's exception, not a misuse; the frame shows it pending.
  env.Call(LeavesException, vm.NewFilledArray(kIntHolder, 2));
  EXPECT_EQ(env.last().exception, "java/lang/ArrayIndexOutOfBoundsException");
  EXPECT_TRUE(vm.Problems().empty());
  EXPECT_EQ(env.PendingException(), "");  // thrown into Java when the native returned

  env.Call(LeaksInLoop, vm.New(kIntHolder));
  EXPECT_EQ(env.last().local_refs_left, 40);
  // The capacity decides only what is reported. References past 32 are still made and counted, and
  // as none is deleted the peak equals the number left.
  EXPECT_EQ(env.last().peak_local_refs, 40);
}

// Starting from {1, 2, 3}, the first pin's 9 is dropped by JNI_ABORT. The second pin's 8 is copied
// back by mode 0, giving {1, 8, 3}. The third pin stays open and so adds no release mode.
jint JNICALL PinsAndRelease(JNIEnv* env, jclass, jobject array) {
  auto a = static_cast<jbyteArray>(array);
  jbyte* p = env->GetByteArrayElements(a, nullptr);
  p[0] = 9;
  env->ReleaseByteArrayElements(a, p, JNI_ABORT);
  p = env->GetByteArrayElements(a, nullptr);
  p[1] = 8;
  env->ReleaseByteArrayElements(a, p, 0);
  env->GetByteArrayElements(a, nullptr);  // never released
  return 0;
}

TEST_F(FakeJni, ReleaseModesDecideWhatReachesTheArray) {
  jbyteArray a = vm.NewBytes({1, 2, 3});
  env.Call(PinsAndRelease, a);
  EXPECT_EQ(vm.Bytes(a), (std::vector<uint8_t>{1, 8, 3}));  // the JNI_ABORT write is discarded
  EXPECT_EQ(vm.ReleaseModes(a), (std::vector<int>{JNI_ABORT, 0}));
  EXPECT_EQ(env.last().open_pins, 1);
  // Unlike the frame's figure, this one covers all threads, and the pin still counts after the
  // native has returned.
  EXPECT_EQ(vm.OpenPins(), 1);
}

jint JNICALL NewArrays(JNIEnv* env, jclass, jobject) {
  jbyteArray a = env->NewByteArray(3);
  jint failed = a == nullptr && env->ExceptionCheck();
  // The clear runs whether or not the allocation failed, so the native returns with nothing
  // pending.
  env->ExceptionClear();
  return failed;
}

TEST_F(FakeJni, InjectedAllocationFailureIsOutOfMemoryError) {
  // Skip 0 and count 1 fail the very next allocation and let the following one succeed, so the two
  // calls return 1 and then 0.
  vm.FailAllocations(0, 1);
  EXPECT_EQ(env.Call(NewArrays, nullptr), 1);
  EXPECT_EQ(env.Call(NewArrays, nullptr), 0);  // only the one
  EXPECT_TRUE(vm.Problems().empty());
}

TEST_F(FakeJni, NewObjectsAreWhatTheJavaConstructorsMake) {
  jobject fid = vm.New(kFid);
  EXPECT_EQ(vm.Length(vm.Ref(fid, "m_views")), 1);
  EXPECT_EQ(vm.ClassName(vm.Element(vm.Ref(fid, "m_views"), 0)), "com/quenvora/kovirel/qvfpdd/FidImpl$FivImpl");
  EXPECT_TRUE(vm.IsNull(vm.Ref(fid, "m_data")));
  jobjectArray readers = vm.NewFilledArray("com/quenvora/kovirel/Reader$Description", 2);
  // Index 1 shows that slots after the first are filled too, each with its nested version and id
  // objects.
  jobject second = vm.Element(readers, 1);
  EXPECT_EQ(vm.ClassName(vm.Ref(second, "version.firmware_version")), "com/quenvora/kovirel/Reader$VersionInfo");
  EXPECT_EQ(vm.Int(second, "id.product_id"), 0);
  EXPECT_TRUE(vm.Problems().empty()) << vm.Problems()[0];
}

jint JNICALL DeletesItsArgument(JNIEnv* env, jclass, jobject holder) {
  env->DeleteLocalRef(holder);
  return 0;
}

TEST_F(FakeJni, ArgumentsAreTheNativesOwnReferences) {
  jobject holder = vm.New(kIntHolder);
  env.Call(DeletesItsArgument, holder);
  env.Call(SetHolderRight, holder);  // the test's handle outlives the native's reference
  EXPECT_EQ(vm.Int(holder, "value"), 7);
  EXPECT_TRUE(vm.Problems().empty()) << vm.Problems()[0];
}

}  // namespace
