// Bad input from Java: null arrays, holders and record objects, objects whose class lacks a
// field, a null m_views or a null view in it, null gallery or candidate elements, and a JVM
// that cannot make an array. Each native returns a status (the JVM lives, no exception is
// left pending: the harness fails the test on either), and a refused argument is refused
// before the library is called, so the library's state is untouched.
#include <functional>

#include "processing_support.h"

namespace qvtest {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own while ctl and Calls
// come from the base.
class BadInput : public ProcessingTest {};

// The object has the right class and its m_views field exists, but the field's value is null. This
// is a different case from NewPlainObject(), where looking up the field itself fails.
jobject FmdWithNullViews() {
  jobject t = NewFmd(1);
  SetObject(t, "m_views", kFmdViewsSig, nullptr);
  return t;
}
// Two views with the null at index 1, so the first view is good: checking just the first element
// would not notice the bad one.
jobject FmdWithNullView() {
  jobject t = NewFmd(2);
  // GetObject returns a reference to the object's own array, not a copy, so the change is visible
  // through t.
  SetElement(static_cast<jobjectArray>(GetObject(t, "m_views", kFmdViewsSig)), 1, nullptr);
  return t;
}
jobject FidWithNullViews() {
  jobject t = NewFid(1);
  SetObject(t, "m_views", kFidViewsSig, nullptr);
  return t;
}
// Here the null is at index 0 and the good view follows it, the reverse of FmdWithNullView.
jobject FidWithNullView() {
  jobject t = NewFid(2);
  SetElement(static_cast<jobjectArray>(GetObject(t, "m_views", kFidViewsSig)), 0, nullptr);
  return t;
}
// These short makers build a fresh Java object at each call. They are called inside the table's
// lambdas, so their references belong to the LocalFrame of the case being run, and no case sees an
// object another one has used.
jbyteArray Tpl() { return NewBytes(FingerTemplate(1, 0)); }
jbyteArray Img() { return NewBytes(FingerImage(1, 0)); }
jbyteArray Rec() { return NewBytes(FingerRecord(1, 0)); }
jobject H() { return NewIntHolder(); }

// Each row spoils one argument and leaves the rest well formed, so a refusal can be put down to
// that argument. A new row needs the same care: with two bad arguments, the test would still pass
// if one of the two checks were lost.
TEST_F(BadInput, RefusedBeforeTheLibrary) {
  struct Case {
    const char* what;
    // Just this one function is counted, so it has to be the one the call would reach with good
    // arguments. ImportFmd shows why: its rows name qvmx_fmd_convert when the two formats differ
    // (kAnsi378 to kIso19794_2), but qvmx_get_fmd_record_params when both are kAnsi378.
    const char* fn;  // library function that must not be called
    // Holds the call back until the loop runs it. Building the Java arguments while the table is
    // filled would put them outside the per-case frame and ahead of ctl.Reset().
    std::function<jint()> invoke;
  } cases[] = {
      {"CreateFmdFromRaw: null image", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(nullptr, kW, kH, kPpi, 1, 0, kAnsi378, NewFmd(1)); }},
      {"CreateFmdFromRaw: null template object", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(Img(), kW, kH, kPpi, 1, 0, kAnsi378, nullptr); }},
      {"CreateFmdFromRaw: object without the fields", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(Img(), kW, kH, kPpi, 1, 0, kAnsi378, NewPlainObject()); }},
      {"CreateFmdFromRaw: image object for a template", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(Img(), kW, kH, kPpi, 1, 0, kAnsi378, NewFid(1)); }},
      {"CreateFmdFromRaw: null m_views", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(Img(), kW, kH, kPpi, 1, 0, kAnsi378, FmdWithNullViews()); }},
      {"CreateFmdFromRaw: null view object", "qvmx_create_fmd_from_raw",
       [] { return natives::CreateFmdFromRaw(Img(), kW, kH, kPpi, 1, 0, kIso19794_2, FmdWithNullView()); }},
      {"CreateFmdFromFid: null record", "qvmx_create_fmd_from_fid",
       [] { return natives::CreateFmdFromFid(nullptr, kAnsi381, 1, kAnsi378, NewFmd(1)); }},
      {"CreateFmdFromFid: null template object", "qvmx_create_fmd_from_fid",
       [] { return natives::CreateFmdFromFid(Rec(), kAnsi381, 1, kAnsi378, nullptr); }},
      {"Compare: null first", "qvmx_compare", [] { return natives::Compare(nullptr, kAnsi378, 0, Tpl(), kAnsi378, 0, H()); }},
      {"Compare: null second", "qvmx_compare", [] { return natives::Compare(Tpl(), kAnsi378, 0, nullptr, kAnsi378, 0, H()); }},
      {"Compare: null holder", "qvmx_compare", [] { return natives::Compare(Tpl(), kAnsi378, 0, Tpl(), kAnsi378, 0, nullptr); }},
      {"Compare: holder without value", "qvmx_compare",
       [] { return natives::Compare(Tpl(), kAnsi378, 0, Tpl(), kAnsi378, 0, NewPlainObject()); }},
      {"Compare: holder with a long value", "qvmx_compare",
       [] { return natives::Compare(Tpl(), kAnsi378, 0, Tpl(), kAnsi378, 0, NewLongHolder()); }},
      {"Identify: null probe", "qvmx_identify",
       [] { return natives::Identify(nullptr, kAnsi378, 0, NewByteArrays({FingerTemplate(1, 0)}), kAnsi378, 0, H(), NewCandidates(1)); }},
      {"Identify: null gallery", "qvmx_identify",
       [] { return natives::Identify(Tpl(), kAnsi378, 0, nullptr, kAnsi378, 0, H(), NewCandidates(1)); }},
      {"Identify: null gallery element midway", "qvmx_identify",
       [] {
         // Three templates with the null at index 2, so two valid elements come before it and the
         // gallery has to be checked to its end.
         jobjectArray g = NewByteArrays({FingerTemplate(1, 0), FingerTemplate(2, 0), FingerTemplate(3, 0)});
         SetElement(g, 2, nullptr);
         return natives::Identify(Tpl(), kAnsi378, 0, g, kAnsi378, 0, H(), NewCandidates(1));
       }},
      {"Identify: null count holder", "qvmx_identify",
       [] { return natives::Identify(Tpl(), kAnsi378, 0, NewByteArrays({}), kAnsi378, 0, nullptr, NewCandidates(1)); }},
      {"Identify: null candidate array", "qvmx_identify",
       [] { return natives::Identify(Tpl(), kAnsi378, 0, NewByteArrays({}), kAnsi378, 0, H(), nullptr); }},
      {"Identify: null candidate", "qvmx_identify",
       [] {
         // The null sits between two good candidates, so neither the first nor the last element
         // gives it away. The gallery is empty, which leaves the candidate array as the only thing
         // to refuse.
         jobjectArray c = NewCandidates(3);
         SetElement(c, 1, nullptr);
         return natives::Identify(Tpl(), kAnsi378, 0, NewByteArrays({}), kAnsi378, 0, H(), c);
       }},
      {"Identify: candidate without the fields", "qvmx_identify",
       [] {
         // The array is an Object[] because a Candidate[] would not accept an IntHolder: storing
         // one raises ArrayStoreException, and SetElement would fail the test before the native
         // was called. The native's parameter is declared as Object[], so this array is a legal
         // argument.
         jobjectArray c = NewObjectArray("java/lang/Object", 1);
         SetElement(c, 0, NewIntHolder());
         return natives::Identify(Tpl(), kAnsi378, 0, NewByteArrays({}), kAnsi378, 0, H(), c);
       }},
      {"ImportFmd: null template", "qvmx_fmd_convert",
       [] { return natives::ImportFmd(kAnsi378, nullptr, kIso19794_2, NewFmd(1)); }},
      {"ImportFmd: null target", "qvmx_fmd_convert",
       [] { return natives::ImportFmd(kAnsi378, Tpl(), kIso19794_2, nullptr); }},
      {"ImportFmd: target with a null view", "qvmx_fmd_convert",
       [] { return natives::ImportFmd(kAnsi378, Tpl(), kIso19794_2, FmdWithNullView()); }},
      {"ImportFmd unconverted: null m_views", "qvmx_get_fmd_record_params",
       [] { return natives::ImportFmd(kAnsi378, Tpl(), kAnsi378, FmdWithNullViews()); }},
      {"ImportFid: null record", "qvmx_get_fid_record_params", [] { return natives::ImportFid(nullptr, kAnsi381, NewFid(1)); }},
      {"ImportFid: template object for an image", "qvmx_get_fid_record_params",
       [] { return natives::ImportFid(Rec(), kAnsi381, NewFmd(1)); }},
      {"ImportFid: null m_views", "qvmx_get_fid_record_params",
       [] { return natives::ImportFid(Rec(), kAnsi381, FidWithNullViews()); }},
      {"ImportFid: null view object", "qvmx_get_fid_record_params",
       [] { return natives::ImportFid(Rec(), kAnsi381, FidWithNullView()); }},
      {"ImportQvFid: null image", "qvmx_qv_fid_convert",
       [] { return natives::ImportQvFid(nullptr, kAnsi381, 0, 0, NewFid(1)); }},
      {"ImportQvFid: null target", "qvmx_qv_fid_convert",
       [] { return natives::ImportQvFid(Img(), kAnsi381, 0, 0, nullptr); }},
      {"ImportRaw: target without the fields", "qvmx_raw_convert",
       [] { return natives::ImportRaw(Img(), kW, kH, kPpi, 1, 0, kAnsi381, 0, 0, NewPlainObject()); }},
      {"ImportRaw: null image", "qvmx_raw_convert",
       [] { return natives::ImportRaw(nullptr, kW, kH, kPpi, 1, 0, kAnsi381, 0, 0, NewFid(1)); }},
      {"AddToEnrollment: null template", "qvmx_add_to_enrollment",
       [] { return natives::AddToEnrollment(nullptr, kAnsi378, 0); }},
      {"CreateEnrollmentFmd: null target", "qvmx_create_enrollment_fmd",
       [] { return natives::CreateEnrollmentFmd(kAnsi378, nullptr); }},
      {"CreateEnrollmentFmd: null m_views", "qvmx_create_enrollment_fmd",
       [] { return natives::CreateEnrollmentFmd(kAnsi378, FmdWithNullViews()); }},
      {"CompressFid: null record", "qvmx_compress_fid", [] { return natives::CompressFid(nullptr, kAnsi381, 0, NewFid(1)); }},
      {"CompressFid: null target", "qvmx_compress_fid", [] { return natives::CompressFid(Rec(), kAnsi381, 0, nullptr); }},
      {"ExpandFid: target with a null view", "qvmx_expand_fid",
       [] { return natives::ExpandFid(Rec(), kAnsi381, 0, FidWithNullView()); }},
      {"CompressRaw: null image", "qvmx_compress_raw",
       [] { return natives::CompressRaw(nullptr, kW, kH, kPpi, 1, 0, NewRawOutput()); }},
      {"CompressRaw: output without data", "qvmx_compress_raw",
       [] { return natives::CompressRaw(Img(), kW, kH, kPpi, 1, 0, NewIntHolder()); }},
      {"ExpandRaw: null third holder", "qvmx_expand_raw",
       [] { return natives::ExpandRaw(Img(), 0, H(), H(), nullptr, H(), NewRawOutput()); }},
      {"ExpandRaw: fourth holder without value", "qvmx_expand_raw",
       [] { return natives::ExpandRaw(Img(), 0, H(), H(), H(), NewPlainObject(), NewRawOutput()); }},
      {"ExpandRaw: null output", "qvmx_expand_raw", [] { return natives::ExpandRaw(Img(), 0, H(), H(), H(), H(), nullptr); }},
      {"NfiqFid: null record", "qvmx_quality_nfiq_from_fid", [] { return natives::NfiqFid(nullptr, kAnsi381, 0, 0, H()); }},
      {"NfiqFid: holder without value", "qvmx_quality_nfiq_from_fid",
       [] { return natives::NfiqFid(Rec(), kAnsi381, 0, 0, NewPlainObject()); }},
      {"NfiqRaw: null holder", "qvmx_quality_nfiq_from_raw",
       [] { return natives::NfiqRaw(Img(), kW, kH, kPpi, 1, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the case's arrays and objects at the end of each pass; otherwise the references of the
    // whole table would pile up in the test's frame.
    LocalFrame frame;
    // Comes before the call so that the count read afterwards belongs to this case alone.
    ctl.Reset();
    // EXPECT rather than ASSERT, so one wrong status does not hide the remaining rows;
    // SCOPED_TRACE puts the row's name in the message. Both checks are needed: the status alone
    // would not show that the library had already been called.
    EXPECT_EQ(c.invoke(), kRefused);
    EXPECT_EQ(Calls(c.fn), 0);
  }
}

// The JVM cannot make the output array (larger than the test JVM's heap): 14, and the
// target keeps what it had.
TEST_F(BadInput, OutputArrayTheJvmCannotMakeGives14) {
  // 2147483632, which is 15 below the largest jint. It therefore still fits a Java array length,
  // and the failure comes from the allocation and not from a size that overflows.
  constexpr int64_t kHuge = 0x7FFFFFF0;
  struct Case {
    const char* what;
    const char* fn;  // two-call function scripted to deliver kHuge bytes
    // A library call that must succeed before fn is reached, or null if there is none. CompressRaw
    // needs it: qvmx_compress_raw does the work and qvmx_get_processed_data then delivers the
    // result.
    const char* first;
    // Takes the target as a parameter, unlike the table above, because the test looks into the
    // same object after the call.
    std::function<jint(jobject)> invoke;
    std::function<jobject()> target;
    // The field that would have received the array: "m_data" in template and image objects, "data"
    // in RawOutput.
    const char* field;
  } cases[] = {
      {"CreateEnrollmentFmd", "qvmx_create_enrollment_fmd", nullptr,
       [](jobject t) { return natives::CreateEnrollmentFmd(kOtherFormat, t); }, [] { return NewFmd(1); }, "m_data"},
      {"ImportQvFid", "qvmx_qv_fid_convert", nullptr,
       [](jobject t) { return natives::ImportQvFid(Img(), kOtherFormat, 0, 0, t); }, [] { return NewFid(1); }, "m_data"},
      {"CompressRaw", "qvmx_get_processed_data", "qvmx_compress_raw",
       [](jobject t) { return natives::CompressRaw(Img(), kW, kH, kPpi, 1, 0, t); }, [] { return NewRawOutput(); },
       "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFrame frame;
    ctl.Reset();
    if (c.first) ctl.Script(c.first, 0);
    // Two answers are queued in the order of the two-call pattern: the size query gets kMoreData
    // with kHuge, and the fetch would get success with the same size. The second keeps the library
    // from being the source of an error, so kNoMemory has to come from the failed Java array.
    ctl.Script(c.fn, kMoreData, kHuge);
    ctl.Script(c.fn, 0, kHuge);
    // A new target starts with a null data field, so finding null afterwards shows that nothing
    // was stored.
    jobject t = c.target();
    EXPECT_EQ(c.invoke(t), kNoMemory);
    bool is_null = false;
    // The returned bytes are ignored, since they would be empty for a zero-length array as well;
    // is_null is what proves that the field was left alone.
    GetBytes(t, c.field, &is_null);
    EXPECT_TRUE(is_null);
  }
}

}  // namespace
}  // namespace qvtest
