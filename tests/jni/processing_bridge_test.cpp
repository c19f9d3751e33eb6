// The bridge helpers called directly with the test's JNI environment: release modes chosen
// by the guard type, byte-array fields, holders, argument checks and the native boundary.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "bridge/jni_guards.h"
#include "bridge/fields.h"
#include "bridge/native_boundary.h"
#include "bridge/native_buffer.h"
#include "bridge/two_call.h"
#include "processing_support.h"
#include "records/candidates.h"
#include "records/fid_object.h"
#include "records/fmd_object.h"

namespace qvtest {
namespace {

// The inner scope ends both guards before the arrays are read back, because it is the release in
// their destructors that settles whether a change reaches Java. The same write of 9 is made
// through each guard: the read-only one must drop it, leaving {1, 2, 3}, and the other must copy
// it back, giving {9, 2, 3}.
TEST(Bridge, ReadOnlyArrayDiscardsAndCopyBackArrayKeepsChanges) {
  JNIEnv* env = Env();
  jbyteArray ro = NewBytes({1, 2, 3});
  jbyteArray rw = NewBytes({1, 2, 3});
  {
    qv::ByteArrayRO a(env, ro);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.size(), 3u);
    const_cast<uint8_t*>(a.data())[0] = 9;  // what a misbehaving library might do
    qv::ByteArrayRW b(env, rw);
    ASSERT_TRUE(b.ok());
    b.data()[0] = 9;
  }
  EXPECT_EQ(ToBytes(ro), (Bytes{1, 2, 3}));
  EXPECT_EQ(ToBytes(rw), (Bytes{9, 2, 3}));
}

TEST(Bridge, GuardsReportWhatTheyCouldNotPin) {
  JNIEnv* env = Env();
  qv::ByteArrayRO null_bytes(env, nullptr);
  EXPECT_EQ(null_bytes.status(), qv::kRefused);
  qv::ByteArrayRW null_copy_back(env, nullptr);
  EXPECT_EQ(null_copy_back.status(), qv::kRefused);
  qv::ScopedUtfChars null_chars(env, nullptr);
  EXPECT_EQ(null_chars.status(), qv::kRefused);
  qv::ByteArrayRO empty(env, NewBytes({}));
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(empty.size(), 0u);
  jstring s = env->NewStringUTF("reader 1");
  qv::ScopedUtfChars chars(env, s);
  ASSERT_TRUE(chars.ok());
  EXPECT_STREQ(chars.c_str(), "reader 1");
}

TEST(Bridge, SetByteArrayFieldStoresANewArrayEachTime) {
  JNIEnv* env = Env();
  jobject raw = NewRawOutput();
  const uint8_t first[] = {4, 5, 6};
  ASSERT_EQ(SetByteArrayField(env, raw, "data", 3, first), qv::kOk);
  jbyteArray stored_first = GetByteArray(raw, "data");
  EXPECT_EQ(ToBytes(stored_first), (Bytes{4, 5, 6}));

  const uint8_t second[] = {7};
  ASSERT_EQ(SetByteArrayField(env, raw, "data", 1, second), qv::kOk);
  jbyteArray stored_second = GetByteArray(raw, "data");
  EXPECT_FALSE(env->IsSameObject(stored_first, stored_second));
  EXPECT_EQ(ToBytes(stored_second), (Bytes{7}));
  EXPECT_EQ(ToBytes(stored_first), (Bytes{4, 5, 6}));  // the first array is not modified

  // A count of 0 stores an empty array, not null.
  ASSERT_EQ(SetByteArrayField(env, raw, "data", 0, nullptr), qv::kOk);
  bool is_null = true;
  EXPECT_TRUE(GetBytes(raw, "data", &is_null).empty());
  EXPECT_FALSE(is_null);
}

TEST(Bridge, SetByteArrayFieldRefusesAndRunsOutOfMemoryWithoutAPendingException) {
  JNIEnv* env = Env();
  const uint8_t b[] = {1};
  struct Case {
    const char* what;
    jint count;
    const void* bytes;
    jobject target;
    const char* field;
    jint status;
  } cases[] = {
      {"null target", 1, b, nullptr, "data", qv::kRefused},
      {"class without the field", 1, b, NewPlainObject(), "data", qv::kRefused},
      {"field of another type", 1, b, NewIntHolder(), "value", qv::kRefused},
      {"negative count", -1, b, NewRawOutput(), "data", qv::kRefused},
      {"no bytes for a count", 1, nullptr, NewRawOutput(), "data", qv::kRefused},
      // Beyond the test JVM's heap: NewByteArray fails with OutOfMemoryError, which is cleared.
      {"array beyond the heap", 0x7FFFFFF0, b, NewRawOutput(), "data", qv::kNoMemory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetByteArrayField(env, c.target, c.field, c.count, c.bytes), c.status) << c.what;
    EXPECT_FALSE(env->ExceptionCheck()) << c.what;
  }
}

TEST(Bridge, HoldersOfAnyClassWithAnIntValueWork) {
  JNIEnv* env = Env();
  jobject ours = NewIntHolder(1);
  jobject atomic = NewObject("java/util/concurrent/atomic/AtomicInteger", "(I)V", jint(1));
  ASSERT_EQ(SetHolderValue(env, ours, 42), qv::kOk);
  ASSERT_EQ(SetHolderValue(env, atomic, 43), qv::kOk);
  EXPECT_EQ(GetInt(ours, "value"), 42);
  EXPECT_EQ(GetInt(atomic, "value"), 43);
  EXPECT_EQ(SetHolderValue(env, nullptr, 1), qv::kRefused);
  EXPECT_EQ(SetHolderValue(env, NewLongHolder(), 1), qv::kRefused);  // value is a long there
  EXPECT_EQ(CheckHolder(env, NewPlainObject()), qv::kRefused);
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST(Bridge, TargetChecksLookAtWhatTheFillingWrites) {
  JNIEnv* env = Env();
  jobject fmd = NewFmd(2);
  EXPECT_EQ(qv::FmdFields(env, fmd, kAnsi378).status(), qv::kOk);
  SetElement(static_cast<jobjectArray>(GetObject(fmd, "m_views", kFmdViewsSig)), 1, nullptr);
  EXPECT_EQ(qv::FmdFields(env, fmd, kAnsi378).status(), qv::kRefused);   // a null view
  EXPECT_EQ(qv::FmdFields(env, fmd, kOtherFormat).status(), qv::kOk);    // only m_data is written
  SetObject(fmd, "m_views", kFmdViewsSig, nullptr);
  EXPECT_EQ(qv::FmdFields(env, fmd, kIso19794_2).status(), qv::kRefused);
  EXPECT_EQ(qv::FidFields(env, NewFmd(1)).status(), qv::kRefused);       // a template is no image
  EXPECT_EQ(qv::FidFields(env, NewFid(3)).status(), qv::kOk);
  EXPECT_EQ(qv::CandidateTargets(env).Take(NewCandidates(3)), qv::kOk);
  EXPECT_EQ(qv::CandidateTargets(env).Take(NewObjectArray("java/lang/Object", 1)), qv::kRefused);
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST(Bridge, BoundaryTurnsExceptionsIntoStatusesAndClearsJavaExceptions) {
  JNIEnv* env = Env();
  EXPECT_EQ(qv::RunNative(env, []() -> jint { throw std::bad_alloc(); }), qv::kNoMemory);
  EXPECT_EQ(qv::RunNative(env, []() -> jint { throw std::runtime_error("x"); }), qv::kNoMemory);
  // The lambda both leaves a Java exception pending and returns 5. The boundary must keep the 5
  // and drop the exception, so the caller gets a status and never a throw.
  EXPECT_EQ(qv::RunNative(env,
                          [&]() -> jint {
                            jclass c = env->FindClass("java/lang/IllegalStateException");
                            env->ThrowNew(c, "left by a JNI call");
                            return 5;
                          }),
            5);
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST(Bridge, TwoCallProtocolNeverTakesMoreThanItAllocated) {
  struct Case {
    const char* what;
    int32_t query_status;
    uint32_t query_size;
    int32_t second_status;
    uint32_t second_size;
    bool fail_alloc;
    int32_t status;
    bool delivered;
    uint32_t produced;
    int calls;
  } cases[] = {
      // A size query answered 0 ends with 0 and no output: nothing was produced.
      {"query answered 0", 0, 10, 0, 10, false, 0, false, 0, 1},
      {"query answered an error", kLibraryError, 10, 0, 10, false, kLibraryError, false, 0, 1},
      {"second call fails", kMoreData, 10, kLibraryError, 10, false, kLibraryError, false, 0, 2},
      {"allocation fails", kMoreData, 10, 0, 10, true, kNoMemory, false, 0, 1},
      {"exact", kMoreData, 10, 0, 10, false, 0, true, 10, 2},
      {"fewer bytes than asked", kMoreData, 10, 0, 4, false, 0, true, 4, 2},
      {"more bytes than the capacity", kMoreData, 10, 0, 4000, false, 0, true, 10, 2},
      {"an empty output", kMoreData, 0, 0, 0, false, 0, true, 0, 2},
      // No Java array holds it: not even allocated.
      {"past what a Java array holds", kMoreData, 0x80000000u, 0, 10, false, kNoMemory, false, 0, 1},
      {"the most a Java array holds", kMoreData, 0x7FFFFFFFu, 0, 10, true, kNoMemory, false, 0, 1},
  };
  for (const Case& c : cases) {
    ResetAllocationSeam();
    if (c.fail_alloc) FailAllocation(1);
    int calls = 0;
    uint32_t capacity_seen = 0;
    auto call = [&](uint8_t* buffer, uint32_t* size) -> int32_t {
      ++calls;
      if (!buffer) {
        EXPECT_EQ(*size, 0u) << c.what;
        *size = c.query_size;
        return c.query_status;
      }
      capacity_seen = *size;
      *size = c.second_size;
      return c.second_status;
    };
    qv::NativeBuffer out;
    const qv::TwoCallResult r = qv::FetchTwoCall(call, &out);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.delivered, c.delivered) << c.what;
    EXPECT_EQ(r.size, c.produced) << c.what;
    if (r.delivered) EXPECT_TRUE(out.ok()) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    if (c.calls == 2) EXPECT_EQ(capacity_seen, c.query_size) << c.what;
  }
}

}  // namespace
}  // namespace qvtest
