// Status paths of the processing natives, with the stand-in scripted: what each native
// returns for each library answer, what it hands the library, and that it writes its
// outputs only on success.
#include <algorithm>
#include <functional>
#include <set>

#include "kit/qvmx_api.h"
#include "processing_support.h"

namespace qvtest {
namespace {

using KC = KitControl;

// The natives that fetch a variable-size output by the two-call buffer protocol.
struct TwoCallNative {
  // Appears in the failure trace together with the case text, since one loop runs all these
  // natives through the same cases.
  const char* name;
  const char* fn;           // the library function answering both calls
  // The checks also use this number to find the buffer argument, which is recorded two places
  // earlier: 6 here means the buffer is argument 4.
  int size_in_arg;          // its recorded argument: the capacity passed in
  const char* first_call;   // a library call that must succeed first (scripted 0), or null
  std::function<jint(jobject target)> invoke;
  // A new target is made for each run. Its output array must start out null, because a null array
  // is how a run shows that nothing was written.
  std::function<jobject()> make_target;
  std::function<jint(jobject target)> written;  // length of the output written, -1 for none
};

// Keeps a null array apart from an empty one: null gives -1, a stored array of no bytes gives 0.
// The tests rely on -1 to mean the native never set the field.
jint DataLength(jobject o, const char* field) {
  bool is_null = false;
  Bytes b = GetBytes(o, field, &is_null);
  return is_null ? -1 : static_cast<jint>(b.size());
}

// The inputs are a few dummy bytes, because the library's answers are scripted and the content
// does not matter. ImportFmd gets two different formats on purpose: with equal ones it copies the
// record and never calls qvmx_fmd_convert. The target code is kOtherFormat, under which a template
// object takes its bytes alone, with no header or views to read.
std::vector<TwoCallNative> TwoCallNatives() {
  auto fmd = [] { return NewFmd(1); };
  auto fid = [] { return NewFid(1); };
  auto raw = [] { return NewRawOutput(); };
  auto m_data = [](jobject t) { return DataLength(t, "m_data"); };
  auto data = [](jobject t) { return DataLength(t, "data"); };
  return {
      {"QvmxImportFmd converting", "qvmx_fmd_convert", 6, nullptr,
       [](jobject t) { return natives::ImportFmd(kAnsi378, NewBytes({1, 2, 3}), kOtherFormat, t); }, fmd, m_data},
      {"QvmxImportQvFid", "qvmx_qv_fid_convert", 7, nullptr,
       [](jobject t) { return natives::ImportQvFid(NewBytes({1, 2, 3}), kOtherFormat, 0, 0, t); }, fid, m_data},
      {"QvmxImportRaw", "qvmx_raw_convert", 12, nullptr,
       [](jobject t) { return natives::ImportRaw(NewBytes({1, 2, 3}), 1, 3, 500, 1, 0, kOtherFormat, 0, 0, t); }, fid,
       m_data},
      {"QvmxCreateEnrollmentFmd", "qvmx_create_enrollment_fmd", 2, nullptr,
       [](jobject t) { return natives::CreateEnrollmentFmd(kOtherFormat, t); }, fmd, m_data},
      {"QvmxC_CompressFid", "qvmx_get_processed_data", 2, "qvmx_compress_fid",
       [](jobject t) { return natives::CompressFid(NewBytes({1, 2, 3}), kOtherFormat, 0, t); }, fid, m_data},
      {"QvmxC_ExpandFid", "qvmx_get_processed_data", 2, "qvmx_expand_fid",
       [](jobject t) { return natives::ExpandFid(NewBytes({1, 2, 3}), kOtherFormat, 0, t); }, fid, m_data},
      {"QvmxC_CompressRaw", "qvmx_get_processed_data", 2, "qvmx_compress_raw",
       [](jobject t) { return natives::CompressRaw(NewBytes({1, 2, 3}), 1, 3, 500, 1, 0, t); }, raw, data},
      {"QvmxC_ExpandRaw", "qvmx_get_processed_data", 2, "qvmx_expand_raw",
       [](jobject t) {
         // The four int holders are thrown away here, as this table follows just the data array.
         // The ExpandRaw tests below check the holders.
         return natives::ExpandRaw(NewBytes({1, 2, 3}), 0, NewIntHolder(), NewIntHolder(), NewIntHolder(),
                                   NewIntHolder(), t);
       },
       raw, data},
  };
}

class TwoCall : public ProcessingTest {};

// Crosses the eight natives with the eight cases. The protocol being pinned: a first call with no
// buffer asks for the size, and only kMoreData leads on to an allocation and a second call. Any
// other first answer is returned as it is, so a 0 there gives kOk with no output at all.
TEST_F(TwoCall, StatusOfEachAnswerAndOutputOnlyOnSuccess) {
  struct Case {
    const char* what;
    int32_t query_status;
    int64_t query_size;
    // In the cases that end after one call this answer is still queued but goes unused.
    int32_t second_status;  // second call, when it is made
    int64_t second_size;
    bool fail_allocation;
    jint status;
    int calls;
    jint written;  // output length, -1 none
  } cases[] = {
      {"size query answered 0", 0, 64, 0, 0, false, kOk, 1, -1},
      {"size query answered another code", kLibraryError, 64, 0, 0, false, kLibraryError, 1, -1},
      {"second call fails", kMoreData, 64, kLibraryError, 64, false, kLibraryError, 2, -1},
      {"second call asks for more again", kMoreData, 64, kMoreData, 128, false, kMoreData, 2, -1},
      {"buffer cannot be allocated", kMoreData, 64, 0, 64, true, kNoMemory, 1, -1},
      {"output of the size asked", kMoreData, 64, 0, 64, false, kOk, 2, 64},
      {"output shorter than asked", kMoreData, 64, 0, 40, false, kOk, 2, 40},
      {"size reported above the capacity", kMoreData, 64, 0, 5000, false, kOk, 2, 64},
  };
  // Resetting inside the inner loop matters: an answer left over from a one-call case would
  // otherwise be taken by the next native's size query.
  for (const TwoCallNative& n : TwoCallNatives()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(n.name) + ": " + c.what);
      LocalFrame frame;
      ctl.Reset();
      ResetAllocationSeam();
      // Without this the dummy input would go to the real compression or expansion step, and the
      // fetch under test might not be reached.
      if (n.first_call) ctl.Script(n.first_call, 0);
      // Answers are used in the order they are queued: this one goes to the size query, the next
      // one to the call that fills the buffer.
      ctl.Script(n.fn, c.query_status, c.query_size);
      ctl.Script(n.fn, c.second_status, c.second_size);
      // Fails the first allocation after the reset. The buffer is allocated after the size query,
      // so the library has been called once by then and kNoMemory comes back without a second
      // call.
      if (c.fail_allocation) FailAllocation(1);
      jobject target = n.make_target();
      // The size reported by the second call is cut to the capacity: with 64 asked for and 5000
      // reported, 64 bytes are stored. With 40 reported, the output shrinks to 40.
      EXPECT_EQ(n.invoke(target), c.status);
      EXPECT_EQ(Calls(n.fn), c.calls);
      // The two-call cases all have a query size of 64, which is why the capacity below can be a
      // plain constant.
      if (c.calls == 2) {
        EXPECT_EQ(Arg(n.fn, 0, n.size_in_arg), 0u);  // the query: size 0 ...
        EXPECT_EQ(Arg(n.fn, 0, n.size_in_arg - 2), 0u);  // ... and no buffer
        EXPECT_EQ(Arg(n.fn, 1, n.size_in_arg), 64u);  // the second call: the capacity asked for
      }
      EXPECT_EQ(n.written(target), c.written);
    }
  }
}

// Covers the natives that compress or expand first and fetch afterwards. If that first step fails,
// its status is returned and the fetch must not run, as there would be no result of this call to
// collect.
TEST_F(TwoCall, AFailingFirstCallFetchesNothing) {
  for (const TwoCallNative& n : TwoCallNatives()) {
    // Natives without a preparing call have nothing to fail here.
    if (!n.first_call) continue;
    SCOPED_TRACE(n.name);
    LocalFrame frame;
    ctl.Reset();
    ctl.Script(n.first_call, kLibraryError);
    jobject target = n.make_target();
    EXPECT_EQ(n.invoke(target), kLibraryError);
    EXPECT_EQ(Calls(n.fn), 0);
    EXPECT_EQ(n.written(target), -1);
  }
}

class Extraction : public ProcessingTest {};

// These two natives do not ask for a size first. They allocate a buffer of 1562 bytes per view up
// front and call the library once, so kMoreData is returned to the caller instead of leading to a
// larger buffer.
TEST_F(Extraction, StatusesWithoutRetryAndOutputWithinTheCapacity) {
  struct Native {
    const char* name;
    const char* fn;
    int size_arg;  // recorded capacity passed in
    // The view count behind the capacity. The raw image counts as 1 view, and the FID call below
    // passes 2, so its buffer is 3124 bytes.
    jint views;
    std::function<jint(jobject)> invoke;
  } natives_[] = {
      {"QvmxCreateFmdFromRaw", "qvmx_create_fmd_from_raw", 10, 1,
       [](jobject t) { return natives::CreateFmdFromRaw(NewBytes({1, 2, 3, 4}), 2, 2, 500, 1, 0, kOtherFormat, t); }},
      {"QvmxCreateFmdFromFid", "qvmx_create_fmd_from_fid", 6, 2,
       [](jobject t) { return natives::CreateFmdFromFid(NewBytes({1, 2, 3}), kAnsi381, 2, kOtherFormat, t); }},
  };
  struct Case {
    const char* what;
    int32_t status;
    int64_t size;
    bool fail_allocation;
    jint expect;
    int calls;
    int written;  // in units of the view capacity: -1 none, 0 the size itself (100)
  } cases[] = {
      {"library error", kLibraryError, -1, false, kLibraryError, 1, -1},
      {"buffer too small is not retried", kMoreData, 9000, false, kMoreData, 1, -1},
      {"buffer cannot be allocated", 0, -1, true, kNoMemory, 0, -1},
      {"template of 100 bytes", 0, 100, false, kOk, 1, 0},
      {"size reported above the capacity", 0, 1000000, false, kOk, 1, 1},
  };
  // The output format is again kOtherFormat, so what lands in m_data is judged by its length
  // alone.
  for (const Native& n : natives_) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(n.name) + ": " + c.what);
      LocalFrame frame;
      ctl.Reset();
      ResetAllocationSeam();
      ctl.Script(n.fn, c.status, c.size);
      // The buffer is allocated before the library is called, so this case expects no library
      // call, unlike the two-call natives, where the size query has already run.
      if (c.fail_allocation) FailAllocation(1);
      jobject fmd = NewFmd(1);
      EXPECT_EQ(n.invoke(fmd), c.expect);
      EXPECT_EQ(Calls(n.fn), c.calls);
      const jint capacity = 1562 * n.views;
      // Turns the case's code into a length: -1 stays -1, 0 means the 100 bytes reported, and 1
      // means the full capacity. For two views a reported size of 1000000 is therefore cut to
      // 3124.
      const jint expected_length = c.written < 0 ? -1 : c.written == 0 ? 100 : capacity;
      EXPECT_EQ(DataLength(fmd, "m_data"), expected_length);
      // With no call made there is no recorded argument to look at.
      if (c.calls) EXPECT_EQ(Arg(n.fn, 0, n.size_arg), static_cast<uint64_t>(capacity));
    }
  }
}

// The expected capacities are 0, 1562 and 4686. The library is scripted to fail, since only the
// arguments are of interest.
TEST_F(Extraction, FidCapacityIsTheViewCountTimes1562) {
  for (jint views : {0, 1, 3}) {
    // Clears the calls recorded in the previous round, so that call 0 below is the one made in
    // this round.
    ctl.Reset();
    ctl.Script("qvmx_create_fmd_from_fid", kLibraryError);
    // A view capacity of 0 hands the library a size of 0; its answer comes back unchanged.
    EXPECT_EQ(natives::CreateFmdFromFid(NewBytes({1, 2}), kAnsi381, views, kAnsi378, NewFmd(1)), kLibraryError);
    EXPECT_EQ(Arg("qvmx_create_fmd_from_fid", 0, 6), static_cast<uint64_t>(views) * 1562u) << views;
    EXPECT_EQ(Arg("qvmx_create_fmd_from_fid", 0, 0), static_cast<uint64_t>(kAnsi381));
    // Length of the two input bytes. It is taken from the array, not from a parameter of the
    // native.
    EXPECT_EQ(Arg("qvmx_create_fmd_from_fid", 0, 2), 2u);
    EXPECT_EQ(Arg("qvmx_create_fmd_from_fid", 0, 3), static_cast<uint64_t>(kAnsi378));
  }
}

// The seven values all differ, so two swapped arguments would show up. The 6 bytes agree with a 3
// by 2 image of one byte per pixel.
TEST_F(Extraction, RawArgumentsReachTheLibraryInOrder) {
  ctl.Script("qvmx_create_fmd_from_raw", kLibraryError);
  EXPECT_EQ(natives::CreateFmdFromRaw(NewBytes({1, 2, 3, 4, 5, 6}), 3, 2, 1000, 7, 8, kIso19794_2, NewFmd(1)),
            kLibraryError);
  const uint64_t expected[] = {6, 3, 2, 1000, 7, 8, static_cast<uint64_t>(kIso19794_2)};
  // The recorded arguments are read from index 1 on; argument 0 is not checked.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Arg("qvmx_create_fmd_from_raw", 0, i + 1), expected[i]) << i;
}

class Compare : public ProcessingTest {};

TEST_F(Compare, ArgumentsInOrderResultOnlyOnSuccess) {
  const Bytes a{1, 2, 3}, b{4, 5, 6, 7};
  jobject holder = NewIntHolder(99);
  ctl.Script("qvmx_compare", 0);
  EXPECT_EQ(natives::Compare(NewBytes(a), 11, 12, NewBytes(b), 13, 14, holder), kOk);
  const uint64_t expected[] = {11, 0, 3, 12, 13, 0, 4, 14};
  for (int i = 0; i < 8; ++i)
    if (i != 1 && i != 5) EXPECT_EQ(Arg("qvmx_compare", 0, i), expected[i]) << i;
  // The library recorded each template it was given by size and checksum.
  EXPECT_TRUE(ctl.RecordedInput("qvmx_compare", 0, 0, a.data(), a.size()));
  EXPECT_TRUE(ctl.RecordedInput("qvmx_compare", 0, 1, b.data(), b.size()));
  EXPECT_FALSE(ctl.RecordedInput("qvmx_compare", 0, 0, b.data(), b.size()));
  EXPECT_EQ(GetInt(holder, "value"), 0);  // the result the library left: 0 as set before the call

  SetInt(holder, "value", 99);
  ctl.Script("qvmx_compare", kLibraryError);
  EXPECT_EQ(natives::Compare(NewBytes(a), 0, 0, NewBytes(b), 0, 0, holder), kLibraryError);
  EXPECT_EQ(GetInt(holder, "value"), 99);
}

// The native does not turn empty arrays away itself: the library is called with both sizes 0, and
// its status is what the caller gets.
TEST_F(Compare, EmptyTemplatesReachTheLibraryWithSizeZero) {
  ctl.Script("qvmx_compare", kLibraryError);
  EXPECT_EQ(natives::Compare(NewBytes({}), 0, 0, NewBytes({}), 0, 0, NewIntHolder()), kLibraryError);
  EXPECT_EQ(Arg("qvmx_compare", 0, 2), 0u);
  EXPECT_EQ(Arg("qvmx_compare", 0, 6), 0u);
}

class Identify : public ProcessingTest {
 protected:
  // Probe finger 1; gallery: finger 1, finger 2, finger 1 again.
  jobjectArray Gallery() {
    // The mates of the probe sit at indexes 0 and 2, with the other finger between them, so a
    // wrong index mapping would be seen.
    return NewByteArrays({FingerTemplate(1, 0), FingerTemplate(2, 0), FingerTemplate(1, 2)});
  }
  // The second number differs from those in the gallery, so the probe is not simply a copy of one
  // of its entries.
  jbyteArray Probe() { return NewBytes(FingerTemplate(1, 1)); }
};

TEST_F(Identify, ArgumentsAndCandidatesBestFirst) {
  // A count of -1 cannot come from a successful run, so it shows whether the holder was written.
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(3);
  ASSERT_EQ(natives::Identify(Probe(), kAnsi378, 0, Gallery(), kAnsi378, 300, count, candidates), kOk);
  EXPECT_EQ(Arg("qvmx_identify", 0, 2), FingerTemplate(1, 1).size());
  EXPECT_EQ(Arg("qvmx_identify", 0, 5), 3u);    // gallery count
  EXPECT_EQ(Arg("qvmx_identify", 0, 8), 300u);  // identification parameter
  // The capacity comes from the length of the candidate array, not from the holder, which still
  // contains -1 at this point.
  EXPECT_EQ(Arg("qvmx_identify", 0, 10), 3u);   // count in: the capacity
  ASSERT_EQ(GetInt(count, "value"), 2);          // both mates, not the other finger
  // The test does not fix which of the two mates ranks first, so the indexes are sorted before
  // they are compared with 0 and 2.
  std::vector<jint> found = {GetInt(Element(candidates, 0), "fmd_index"), GetInt(Element(candidates, 1), "fmd_index")};
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<jint>{0, 2}));
  EXPECT_EQ(GetInt(Element(candidates, 0), "view_index"), 0);
  // Beyond the count: untouched.
  EXPECT_EQ(GetInt(Element(candidates, 2), "fmd_index"), 0);
}

TEST_F(Identify, CountAboveTheCapacityFillsOnlyTheCapacity) {
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(2);
  // The library reports 7 candidates for room for 2.
  ctl.Script("qvmx_identify", 0, 7, KC::kAfter);
  // The fill loop has to stop at the length of the array. Going by the count of 7 would reach for
  // element 2 of a two-element array, which JNI answers with a pending exception.
  ASSERT_EQ(natives::Identify(Probe(), kAnsi378, 0, Gallery(), kAnsi378, 0, count, candidates), kOk);
  EXPECT_EQ(GetInt(count, "value"), 7);  // the library's count, as reported
  for (int j = 0; j < 2; ++j) {
    const jint index = GetInt(Element(candidates, j), "fmd_index");
    EXPECT_TRUE(index >= 0 && index < 3) << index;
  }
}

TEST_F(Identify, FailureLeavesHolderAndCandidates) {
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(2);
  // New candidates start with index 0, which is also a valid result, so a value outside the
  // three-entry gallery is planted to reveal a write.
  SetInt(Element(candidates, 0), "fmd_index", 55);
  ctl.Script("qvmx_identify", kLibraryError, 1);
  EXPECT_EQ(natives::Identify(Probe(), kAnsi378, 0, Gallery(), kAnsi378, 0, count, candidates), kLibraryError);
  EXPECT_EQ(GetInt(count, "value"), -1);
  EXPECT_EQ(GetInt(Element(candidates, 0), "fmd_index"), 55);
}

// Neither empty array is an error. An empty gallery still reaches the library with a count of 0,
// and an empty candidate array gives a capacity of 0. In both cases the holder receives 0.
TEST_F(Identify, EmptyGalleryAndEmptyCandidateArray) {
  jobject count = NewIntHolder(-1);
  EXPECT_EQ(natives::Identify(Probe(), kAnsi378, 0, NewByteArrays({}), kAnsi378, 0, count, NewCandidates(4)), kOk);
  EXPECT_EQ(Arg("qvmx_identify", 0, 5), 0u);
  EXPECT_EQ(GetInt(count, "value"), 0);

  // The first half has already written 0, so without this reset the last check would pass even if
  // the second call wrote nothing.
  SetInt(count, "value", -1);
  EXPECT_EQ(natives::Identify(Probe(), kAnsi378, 0, Gallery(), kAnsi378, 0, count, NewCandidates(0)), kOk);
  // The recorder is not reset between the halves, so this is call number 1, the second one.
  EXPECT_EQ(Arg("qvmx_identify", 1, 10), 0u);
  EXPECT_EQ(GetInt(count, "value"), 0);
}

// The native makes three allocations before it calls the library. Failing each in turn checks that
// every one of them is tested and that the count holder is left alone.
TEST_F(Identify, EachListThatCannotBeAllocatedGives14BeforeTheLibrary) {
  for (int nth = 1; nth <= 3; ++nth) {
    // Restarts the counting of allocations, so that nth is counted from this round's call.
    ResetAllocationSeam();
    FailAllocation(nth);
    jobject count = NewIntHolder(-1);
    EXPECT_EQ(natives::Identify(Probe(), kAnsi378, 0, Gallery(), kAnsi378, 0, count, NewCandidates(2)), kNoMemory)
        << nth;
    EXPECT_EQ(GetInt(count, "value"), -1);
  }
  // Covers all three rounds together, as the recorder is not reset inside the loop.
  EXPECT_EQ(Calls("qvmx_identify"), 0);
}

// More gallery templates and candidates than the 32 local references -Xcheck:jni allows a
// native: every reference made in the loops must be deleted (the harness fails the test on
// the JVM's warning).
TEST_F(Identify, LargeGalleryAndCandidateArrayStayWithinLocalReferences) {
  std::vector<Bytes> gallery;
  // Alternates finger 1 and finger 2, so 40 of the 80 entries are mates of the probe.
  for (int i = 0; i < 80; ++i) gallery.push_back(FingerTemplate(1 + i % 2, i % 3));
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(60);
  ASSERT_EQ(natives::Identify(Probe(), kAnsi378, 0, NewByteArrays(gallery), kAnsi378, 0, count, candidates), kOk);
  // The array is filled completely. Since there are only 40 mates, this needs entries of the other
  // finger as well; the identification parameter is 0 here, against 300 in the test that reports
  // just the mates.
  EXPECT_EQ(GetInt(count, "value"), 60);
  EXPECT_EQ(Arg("qvmx_identify", 0, 5), 80u);
}

// Gallery sizes about the 32 local references a native may hold unasked (and past the 16 a
// native is guaranteed), with as many candidates: the room the native asks the JVM for must
// count the references it already holds, or -Xcheck:jni warns (the harness fails on that).
class IdentifyGallery : public ProcessingTest, public ::testing::WithParamInterface<int> {};

TEST_P(IdentifyGallery, StaysWithinTheLocalReferencesItAskedFor) {
  const int n = GetParam();
  std::vector<Bytes> gallery;
  for (int i = 0; i < n; ++i) gallery.push_back(FingerTemplate(1 + i % 2, i % 3));
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(n);
  ASSERT_EQ(natives::Identify(NewBytes(FingerTemplate(1, 1)), kAnsi378, 0, NewByteArrays(gallery), kAnsi378, 0,
                              count, candidates),
            kOk);
  EXPECT_EQ(Arg("qvmx_identify", 0, 5), static_cast<uint64_t>(n));
  // Threshold 0: every template is a candidate, each filled once.
  ASSERT_EQ(GetInt(count, "value"), n);
  std::set<jint> indexes;
  for (jint j = 0; j < n; ++j) indexes.insert(GetInt(Element(candidates, j), "fmd_index"));
  EXPECT_EQ(indexes.size(), static_cast<size_t>(n));
  if (n > 0) EXPECT_EQ(*indexes.rbegin(), n - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IdentifyGallery, ::testing::Values(0, 1, 15, 16, 17, 31, 32, 33, 1000),
                         [](const ::testing::TestParamInfo<int>& info) { return "Of" + std::to_string(info.param); });

// Image records whose views decode to more than the processing library's ceilings (4096 x
// 4096 pixels a view, 64 MiB a record): refused with its status before any pixel is decoded
// (the views' coded data is junk, so a decode would fail otherwise), and never reported as 0.
// Extraction decodes only the views it extracts: a record of 255 views of which only the
// first decodes gives its one-view template with room for one.
class DecodedSize : public ProcessingTest {
 protected:
  static constexpr jint kTooLarge = 0x05BA1008;
  // A one-view WSQ record of a synthetic finger, made by the library.
  static Bytes WsqFinger(jint format) {
    const Bytes& plain = FingerRecord(7, 0, format);
    EXPECT_EQ(qvmx_compress_fid(static_cast<uint32_t>(format), plain.data(), static_cast<uint32_t>(plain.size()), 2),
              0);
    uint32_t size = 0;
    EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), kMoreData);
    Bytes out(size);
    EXPECT_EQ(qvmx_get_processed_data(out.data(), &size), 0);
    return out;
  }
  // The WSQ record with views after its own: each declares width x height and holds junk.
  static Bytes WithJunkViews(jint format, int junk, uint32_t width, uint32_t height, bool keep_first = true) {
    const Bytes wsq = WsqFinger(format);
    const size_t header = HeaderSize(format);
    Bytes r(wsq.begin(), wsq.begin() + (keep_first ? wsq.size() : header));
    for (int i = 0; i < junk; ++i) {
      Bytes v(14 + 64, 0xA5);
      PutBE(&v, 0, v.size(), 4);
      v[4] = 1;
      PutBE(&v, 9, width, 2);
      PutBE(&v, 11, height, 2);
      r.insert(r.end(), v.begin(), v.end());
    }
    PutBE(&r, 8, r.size(), 6);
    r[format == kAnsi381 ? 22 : 18] = static_cast<uint8_t>(junk + (keep_first ? 1 : 0));
    return r;
  }
};

TEST_F(DecodedSize, PastTheCeilingIsRefusedBeforeDecodingAndNeverReportedAsSuccess) {
  struct Case {
    const char* what;
    int junk;
    uint32_t width, height;
    bool keep_first;
  } cases[] = {
      {"130 views of 4096 x 4096 (2 GiB)", 130, 4096, 4096, false},
      {"one view of 8192 x 4096", 1, 8192, 4096, false},
      {"a finger and four views of 4096 x 4096", 4, 4096, 4096, true},
  };
  for (jint format : {kAnsi381, kIso19794_4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      LocalFrame frame;
      const Bytes r = WithJunkViews(format, c.junk, c.width, c.height, c.keep_first);
      jobject expanded = NewFid(1);
      EXPECT_EQ(natives::ExpandFid(NewBytes(r), format, 0, expanded), kTooLarge);
      EXPECT_EQ(GetBytes(expanded), Bytes()) << "nothing filled";
      jobject fmd = NewFmd(1);
      EXPECT_EQ(natives::CreateFmdFromFid(NewBytes(r), format, 255, kAnsi378, fmd), kTooLarge);
      EXPECT_EQ(GetBytes(fmd), Bytes());
    }
  }
}

TEST_F(DecodedSize, ExtractionDecodesOnlyTheViewsItExtracts) {
  for (jint format : {kAnsi381, kIso19794_4}) {
    SCOPED_TRACE(format);
    LocalFrame frame;
    const Bytes r = WithJunkViews(format, 254, 4096, 4096);
    jobject fmd = NewFmd(1);
    ASSERT_EQ(natives::CreateFmdFromFid(NewBytes(r), format, 1, kAnsi378, fmd), kOk);
    const Bytes t = GetBytes(fmd);
    ASSERT_GT(t.size(), 24u);
    EXPECT_EQ(t[24], 1) << "one finger view";
    // Room for two: the second view is decoded, and its junk does not decode.
    EXPECT_EQ(natives::CreateFmdFromFid(NewBytes(r), format, 2, kAnsi378, NewFmd(2)), static_cast<jint>(0x05BA1003));
  }
}

class PassThrough : public ProcessingTest {};

// The natives that make one library call with their ints: status and arguments unchanged.
TEST_F(PassThrough, StatusAndArgumentsUnchanged) {
  struct Case {
    const char* fn;
    std::function<jint()> invoke;
    // The list may be shorter than what the function records, as only the positions given here are
    // compared. The first 0 for qvmx_select_engine is a value the native adds, not one the caller
    // passes.
    std::vector<uint64_t> args;  // expected, in order (pointers skipped as ~0)
  } cases[] = {
      {"qvmx_select_engine", [] { return natives::SelectEngine(3); }, {0, 3}},
      {"qvmx_start_enrollment", [] { return natives::StartEnrollment(4); }, {4}},
      {"qvmx_add_to_enrollment", [] { return natives::AddToEnrollment(NewBytes({1, 2, 3, 4, 5}), 0x1234, 2); },
       {0x1234, ~0ull, 5, 2}},
      {"qvmx_finish_enrollment", [] { return natives::FinishEnrollment(); }, {}},
      {"qvmx_start_compression", [] { return natives::StartCompression(); }, {}},
      {"qvmx_finish_compression", [] { return natives::FinishCompression(); }, {}},
      {"qvmx_set_wsq_bitrate", [] { return natives::SetWsqBitrate(75, 100); }, {75, 100}},
      {"qvmx_set_wsq_size", [] { return natives::SetWsqSize(20000, 10); }, {20000, 10}},
      {"qvmx_quality_nfiq_from_fid", [] { return natives::NfiqFid(NewBytes({1, 2}), kAnsi381, 3, 4, NewIntHolder()); },
       {static_cast<uint64_t>(kAnsi381), ~0ull, 2, 3, 4}},
      {"qvmx_quality_nfiq_from_raw",
       [] { return natives::NfiqRaw(NewBytes({1, 2, 3}), 3, 1, 500, 6, 7, NewIntHolder()); },
       {~0ull, 3, 3, 1, 500, 6, 7}},
      {"qvmx_compress_raw", [] { return natives::CompressRaw(NewBytes({1, 2, 3}), 3, 1, 500, 6, 7, NewRawOutput()); },
       {~0ull, 3, 3, 1, 500, 6, 7}},
      {"qvmx_compress_fid", [] { return natives::CompressFid(NewBytes({1, 2}), kAnsi381, 9, NewFid(1)); },
       {static_cast<uint64_t>(kAnsi381), ~0ull, 2, 9}},
      {"qvmx_expand_fid", [] { return natives::ExpandFid(NewBytes({1, 2}), kIso19794_4, 9, NewFid(1)); },
       {static_cast<uint64_t>(kIso19794_4), ~0ull, 2, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    LocalFrame frame;
    ctl.Reset();
    // Failing the call also keeps the compress and expand natives from going on to fetch data, so
    // the call under test is the last thing they do.
    ctl.Script(c.fn, kLibraryError);
    EXPECT_EQ(c.invoke(), kLibraryError);
    // Stops the test if the call is missing, because the argument checks below read the record of
    // call 0.
    ASSERT_EQ(Calls(c.fn), 1);
    for (size_t i = 0; i < c.args.size(); ++i)
      if (c.args[i] != ~0ull) EXPECT_EQ(Arg(c.fn, 0, static_cast<int>(i)), c.args[i]) << "argument " << i;
    // A native whose only call this is returns its 0 too (quality: with the holder written).
    const std::string fn = c.fn;
    // CompressRaw, CompressFid and ExpandFid fetch their output after this call, so a 0 from it
    // does not decide what they return. Their success paths are covered by the two-call tests.
    if (fn.find("compress") != std::string::npos || fn.find("expand") != std::string::npos) continue;
    ctl.Reset();
    ctl.Script(c.fn, 0);
    EXPECT_EQ(c.invoke(), kOk);
  }
}

class ExpandRaw : public ProcessingTest {
 protected:
  // A raw image compressed by the library itself.
  Bytes Compressed() {
    // Calls the library directly instead of the native, so that the input for the expansion does
    // not depend on other code under test.
    const Bytes& img = FingerImage(3, 0);
    EXPECT_EQ(qvmx_compress_raw(img.data(), static_cast<uint32_t>(img.size()), kW, kH, kPpi, 1, 0), 0);
    uint32_t size = 0;
    // The size query is expected to answer kMoreData and to set the size, which is then used for
    // the buffer.
    EXPECT_EQ(qvmx_get_processed_data(nullptr, &size), kMoreData);
    Bytes out(size);
    EXPECT_EQ(qvmx_get_processed_data(out.data(), &size), 0);
    // Removes the calls made here from the record, so that a test starts with a clean count. The
    // compressed bytes have already been copied out.
    ctl.Reset();
    return out;
  }
  struct Outputs {
    // The objects are created anew with each Outputs, so one case cannot see values written by
    // another. No real width, height, resolution or depth is -1.
    jobject w = NewIntHolder(-1), h = NewIntHolder(-1), res = NewIntHolder(-1), bpp = NewIntHolder(-1);
    jobject raw = NewRawOutput();
    // True only if all five outputs are untouched: the four holders still read -1 and the data
    // array is still null.
    bool NoneWritten() {
      return GetInt(w, "value") == -1 && GetInt(h, "value") == -1 && GetInt(res, "value") == -1 &&
             GetInt(bpp, "value") == -1 && DataLength(raw, "data") == -1;
    }
  };
  jint Run(const Bytes& in, Outputs* o) { return natives::ExpandRaw(NewBytes(in), 0, o->w, o->h, o->res, o->bpp, o->raw); }
};

// The native makes the data array before it writes any holder, or must behave as if it did: a
// caller never sees dimensions without the pixels that belong to them.
TEST_F(ExpandRaw, WritesAllFourHoldersAndDataOrNothing) {
  const Bytes in = Compressed();
  {
    Outputs o;
    ASSERT_EQ(Run(in, &o), kOk);
    EXPECT_EQ(GetInt(o.w, "value"), static_cast<jint>(kW));
    EXPECT_EQ(GetInt(o.h, "value"), static_cast<jint>(kH));
    EXPECT_EQ(GetInt(o.res, "value"), static_cast<jint>(kPpi));
    EXPECT_EQ(GetInt(o.bpp, "value"), 8);
    // The pixels the library's WSQ decoder gives for the file, byte for byte.
    uint32_t w = 0, h = 0, res = 0, bpp = 0;
    // Repeats the expansion without the native, to get the reference pixels. It runs after the
    // native's results were stored, so it cannot disturb them.
    ASSERT_EQ(qvmx_expand_raw(in.data(), static_cast<uint32_t>(in.size()), 0, &w, &h, &res, &bpp), 0);
    uint32_t size = 0;
    ASSERT_EQ(qvmx_get_processed_data(nullptr, &size), kMoreData);
    Bytes pixels(size);
    ASSERT_EQ(qvmx_get_processed_data(pixels.data(), &size), 0);
    // WSQ loses detail, so the original image can be compared by size only. The exact comparison
    // is made with the decoder's own output.
    EXPECT_EQ(pixels.size(), FingerImage(3, 0).size());
    EXPECT_EQ(GetBytes(o.raw, "data"), pixels);
  }
  struct Case {
    const char* what;
    // A function rather than one status, because a case may have to queue more than one answer.
    std::function<void(KitControl&)> script;
    jint status;
  } cases[] = {
      {"expansion fails", [](KitControl& k) { k.Script("qvmx_expand_raw", kLibraryError); }, kLibraryError},
      // The library has reported the four ints already; they are not written without the data.
      {"fetch fails after a good expansion",
       [](KitControl& k) { k.Script("qvmx_get_processed_data", kLibraryError); }, kLibraryError},
      {"fetch answers 0 to the size query", [](KitControl& k) { k.Script("qvmx_get_processed_data", 0, 10); }, kOk},
      {"the JVM has no room for the data array",
       [](KitControl& k) {
         // One answer for the size query and one for the fetch. The size, 2147483632, is 15 below
         // the largest jint, so it is still a positive length, but too large for the array to be
         // made.
         k.Script("qvmx_get_processed_data", kMoreData, 0x7FFFFFF0);
         k.Script("qvmx_get_processed_data", 0, 0x7FFFFFF0);
       },
       kNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl.Reset();
    c.script(ctl);
    Outputs o;
    // One of these cases returns kOk and still writes nothing, so a caller cannot take kOk alone
    // as proof that there is data.
    EXPECT_EQ(Run(in, &o), c.status);
    EXPECT_TRUE(o.NoneWritten());
  }
}

TEST_F(PassThrough, QualityScoreOnlyOnSuccess) {
  jobject score = NewIntHolder(-1);
  const Bytes& img = FingerImage(3, 0);
  ASSERT_EQ(natives::NfiqRaw(NewBytes(img), kW, kH, kPpi, 1, 0, score), kOk);
  const jint good = GetInt(score, "value");
  // NFIQ classes run from 1 to 5. The test checks the range and not an exact class, which would
  // tie it to one image.
  EXPECT_TRUE(good >= 1 && good <= 5) << good;
  // Puts the marker back once; both failing calls below must leave it in place.
  SetInt(score, "value", -1);
  ctl.Script("qvmx_quality_nfiq_from_raw", kLibraryError);
  EXPECT_EQ(natives::NfiqRaw(NewBytes(img), kW, kH, kPpi, 1, 0, score), kLibraryError);
  EXPECT_EQ(GetInt(score, "value"), -1);
  ctl.Script("qvmx_quality_nfiq_from_fid", kLibraryError);
  EXPECT_EQ(natives::NfiqFid(NewBytes(FingerRecord(3, 0)), kAnsi381, 0, 0, score), kLibraryError);
  EXPECT_EQ(GetInt(score, "value"), -1);
}

}  // namespace
}  // namespace qvtest
