// Shared by the processing suites: the 23 natives called through their Java methods, a
// fixture that resets the processing stand-in, and sample images, templates and records
// made with the stand-in directly (no JNI) from synthetic fingers.
#ifndef QV_TEST_JNI_PROCESSING_SUPPORT_H
#define QV_TEST_JNI_PROCESSING_SUPPORT_H

#include <gtest/gtest.h>
#include <jni.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "harness/jvm.h"
#include "harness/kit_control.h"
#include "harness/objects.h"
#include "qv_constants.h"

namespace qvtest {

using namespace qvconst;

constexpr jint kOtherFormat = 0x00770042;  // no standard layout: fillers store m_data alone

constexpr jint kLibraryError = 0x05BA7777;  // a status of the library's own, passed through

constexpr uint32_t kW = 320, kH = 400, kPpi = 500;

// Natives, by Java method.
namespace natives {
jint SelectEngine(jint engine);
jint CreateFmdFromRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jint format, jobject fmd);
jint CreateFmdFromFid(jobject fid, jint fid_format, jint views, jint fmd_format, jobject fmd);
jint Compare(jobject a, jint fa, jint va, jobject b, jint fb, jint vb, jobject result);
jint Identify(jobject probe, jint pf, jint pv, jobject gallery, jint gf, jint parameter, jobject count,
              jobject candidates);
jint ImportFmd(jint source, jobject fmd, jint requested, jobject target);
jint ImportQvFid(jobject image, jint requested, jint c1, jint c2, jobject target);
jint ImportFid(jobject fid, jint format, jobject target);
jint ImportRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jint requested, jint c1, jint c2,
               jobject target);
jint StartEnrollment(jint argument);
jint AddToEnrollment(jobject fmd, jint format, jint view);
jint CreateEnrollmentFmd(jint format, jobject target);
jint FinishEnrollment();
jint StartCompression();
jint FinishCompression();
jint SetWsqBitrate(jint a, jint b);
jint SetWsqSize(jint a, jint b);
jint CompressFid(jobject fid, jint format, jint option, jobject target);
jint CompressRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jobject raw);
jint ExpandFid(jobject fid, jint format, jint option, jobject target);
jint ExpandRaw(jobject image, jint option, jobject w, jobject h, jobject res, jobject bpp, jobject raw);
jint NfiqFid(jobject fid, jint format, jint view, jint reserved, jobject score);
jint NfiqRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jobject score);
}  // namespace natives

// Samples, made once per test program with the stand-in itself.
const Bytes& FingerImage(uint64_t finger, uint64_t impression);          // kW x kH grey
const Bytes& FingerTemplate(uint64_t finger, uint64_t impression, jint format = kAnsi378);
const Bytes& FingerRecord(uint64_t finger, uint64_t impression, jint format = kAnsi381);  // one view, plain
// A record of n views (finger 7, impressions 0 and 1 in turn) made by hand from one-view
// records: the library's writers make one view per raw image.
Bytes ManyViewRecord(jint format, int n);
Bytes ManyViewTemplate(jint format, int n);
// The size of the fixed header of a standard record format.
size_t HeaderSize(jint format);
// Writes v big-endian into the n bytes at b[at].
void PutBE(Bytes* b, size_t at, uint64_t v, int n);

// A fixture that resets the stand-in's scripts, call records and session state before and
// after each test.
class ProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Calls of fn so far.
  int Calls(const char* fn) const { return ctl.CallCount(fn); }
  uint64_t Arg(const char* fn, int call, int arg) const { return ctl.Arg(fn, call, arg); }
  KitControl ctl = KitControl::Qvmx();
};

// Sentinel values put into every int field of a record object and its views, so a test can
// tell which fields a native wrote.
constexpr jint kSentinel = 0x5A5A5A5A;
void FillSentinels(jobject record, bool image);
// True when every int field of the object (and, when views is true, of every view) still
// holds the sentinel.
bool HeaderUntouched(jobject record, bool image);
bool ViewUntouched(jobject view, bool image);

// One store in one call, over the bridge's own pieces (FieldOf, NewByteArrayFrom); the
// natives split these steps, checking before the library call and storing after it.
// SetByteArrayField: a new byte[count] copied from bytes, stored in target's "[B" field:
// kOk, kNoMemory (the JVM had no room), or kRefused (null target or field, a class without
// the field, count < 0, null bytes with a non-zero count).
jint SetByteArrayField(JNIEnv* env, jobject target, const char* field, jint count, const void* bytes);
// Holders (int "value"): kOk, or kRefused for a null holder or a class without the field.
jint CheckHolder(JNIEnv* env, jobject holder);
jint SetHolderValue(JNIEnv* env, jobject holder, jint value);

}  // namespace qvtest

#endif
