/*
 * Gives the processing tests a way into the library by two roads: wrappers that call the static
 * Java methods, and sample data built by calling the C functions directly. Samples build on each
 * other: a synthetic image feeds a template or an image record, and the many-view builders splice
 * those into longer records. Each sample is kept in a function-level cache that lasts for the
 * whole test program. The fixture clears library state around each test, and the sentinel helpers
 * fill a record object before a native call so that a test can see afterwards what was written.
 */
#include "processing_support.h"

#include <map>
#include <tuple>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "kit/qvmx_api.h"
#include "fingersynth.h"

namespace qvtest {

namespace natives {
// Each wrapper names the Java method and its signature: a drifting name or signature fails
// the call with NoSuchMethodError, reported by the harness.
jint SelectEngine(jint engine) { return CallStaticInt(kQvmx, "QvmxSelectEngine", "(I)I", engine); }
jint CreateFmdFromRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jint format, jobject fmd) {
  return CallStaticInt(kQvmx, "QvmxCreateFmdFromRaw", "([BIIIIIILjava/lang/Object;)I", image, w, h, res, fp, imp,
                       format, fmd);
}
jint CreateFmdFromFid(jobject fid, jint fid_format, jint views, jint fmd_format, jobject fmd) {
  return CallStaticInt(kQvmx, "QvmxCreateFmdFromFid", "([BIIILjava/lang/Object;)I", fid, fid_format, views,
                       fmd_format, fmd);
}
jint Compare(jobject a, jint fa, jint va, jobject b, jint fb, jint vb, jobject result) {
  return CallStaticInt(kQvmx, "QvmxCompare", "([BII[BIILjava/lang/Object;)I", a, fa, va, b, fb, vb, result);
}
// The gallery is [[B, an array of byte arrays, and candidates is an object array, while count is a
// single object.
jint Identify(jobject probe, jint pf, jint pv, jobject gallery, jint gf, jint parameter, jobject count,
              jobject candidates) {
  return CallStaticInt(kQvmx, "QvmxIdentify", "([BII[[BIILjava/lang/Object;[Ljava/lang/Object;)I", probe, pf, pv,
                       gallery, gf, parameter, count, candidates);
}
jint ImportFmd(jint source, jobject fmd, jint requested, jobject target) {
  return CallStaticInt(kQvmx, "QvmxImportFmd", "(I[BILjava/lang/Object;)I", source, fmd, requested, target);
}
jint ImportQvFid(jobject image, jint requested, jint c1, jint c2, jobject target) {
  return CallStaticInt(kQvmx, "QvmxImportQvFid", "([BIIILjava/lang/Object;)I", image, requested, c1, c2, target);
}
jint ImportFid(jobject fid, jint format, jobject target) {
  return CallStaticInt(kQvmx, "QvmxImportFid", "([BILjava/lang/Object;)I", fid, format, target);
}
jint ImportRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jint requested, jint c1, jint c2,
               jobject target) {
  return CallStaticInt(kQvmx, "QvmxImportRaw", "([BIIIIIIIILjava/lang/Object;)I", image, w, h, res, fp, imp,
                       requested, c1, c2, target);
}
jint StartEnrollment(jint argument) { return CallStaticInt(kQvmx, "QvmxStartEnrollment", "(I)I", argument); }
jint AddToEnrollment(jobject fmd, jint format, jint view) {
  return CallStaticInt(kQvmx, "QvmxAddToEnrollment", "([BII)I", fmd, format, view);
}
jint CreateEnrollmentFmd(jint format, jobject target) {
  return CallStaticInt(kQvmx, "QvmxCreateEnrollmentFmd", "(ILjava/lang/Object;)I", format, target);
}
jint FinishEnrollment() { return CallStaticInt(kQvmx, "QvmxFinishEnrollment", "()I"); }
jint StartCompression() { return CallStaticInt(kQvmxCompression, "QvmxC_StartCompression", "()I"); }
jint FinishCompression() { return CallStaticInt(kQvmxCompression, "QvmxC_FinishCompression", "()I"); }
jint SetWsqBitrate(jint a, jint b) { return CallStaticInt(kQvmxCompression, "QvmxC_SetWsqBitrate", "(II)I", a, b); }
jint SetWsqSize(jint a, jint b) { return CallStaticInt(kQvmxCompression, "QvmxC_SetWsqSize", "(II)I", a, b); }
jint CompressFid(jobject fid, jint format, jint option, jobject target) {
  return CallStaticInt(kQvmxCompression, "QvmxC_CompressFid", "([BIILjava/lang/Object;)I", fid, format, option,
                       target);
}
jint CompressRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jobject raw) {
  return CallStaticInt(kQvmxCompression, "QvmxC_CompressRaw", "([BIIIIILjava/lang/Object;)I", image, w, h, res, fp,
                       imp, raw);
}
jint ExpandFid(jobject fid, jint format, jint option, jobject target) {
  return CallStaticInt(kQvmxCompression, "QvmxC_ExpandFid", "([BIILjava/lang/Object;)I", fid, format, option,
                       target);
}
// The five Object places all have the same type, so swapping two of w, h, res, bpp and raw would
// still match the signature; only their order here keeps them apart.
jint ExpandRaw(jobject image, jint option, jobject w, jobject h, jobject res, jobject bpp, jobject raw) {
  return CallStaticInt(kQvmxCompression, "QvmxC_ExpandRaw",
                       "([BILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/"
                       "Object;)I",
                       image, option, w, h, res, bpp, raw);
}
jint NfiqFid(jobject fid, jint format, jint view, jint reserved, jobject score) {
  return CallStaticInt(kQvmxQuality, "QvmxQ_NfiqFid", "([BIIILjava/lang/Object;)I", fid, format, view, reserved,
                       score);
}
jint NfiqRaw(jobject image, jint w, jint h, jint res, jint fp, jint imp, jobject score) {
  return CallStaticInt(kQvmxQuality, "QvmxQ_NfiqRaw", "([BIIIIILjava/lang/Object;)I", image, w, h, res, fp, imp,
                       score);
}
}  // namespace natives

// The image size is not part of the key, since kW and kH are fixed. The returned reference stays
// valid as the cache grows, because std::map does not move its elements on insertion.
const Bytes& FingerImage(uint64_t finger, uint64_t impression) {
  static std::map<std::pair<uint64_t, uint64_t>, Bytes> cache;
  auto key = std::make_pair(finger, impression);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  return cache[key] = fingersynth::Generate(finger, impression, kW, kH);
}

const Bytes& FingerTemplate(uint64_t finger, uint64_t impression, jint format) {
  static std::map<std::tuple<uint64_t, uint64_t, jint>, Bytes> cache;
  auto key = std::make_tuple(finger, impression, format);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Bytes image = FingerImage(finger, impression);
  Bytes out(1562);
  // Goes in as the room in the buffer and comes back as the length of the template, which the
  // resize below trims to.
  uint32_t size = static_cast<uint32_t>(out.size());
  const int32_t st = qvmx_create_fmd_from_raw(image.data(), static_cast<uint32_t>(image.size()), kW, kH, kPpi, 1, 0,
                                              static_cast<uint32_t>(format), out.data(), &size);
  EXPECT_EQ(st, 0) << "template of finger " << finger << "/" << impression;
  // A failure is cached as an empty template, so the failed expectation is reported on the first
  // request for a key and later requests return the empty bytes without a new report.
  out.resize(st == 0 ? size : 0);
  return cache[key] = out;
}

const Bytes& FingerRecord(uint64_t finger, uint64_t impression, jint format) {
  static std::map<std::tuple<uint64_t, uint64_t, jint>, Bytes> cache;
  auto key = std::make_tuple(finger, impression, format);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const Bytes& image = FingerImage(finger, impression);
  uint32_t size = 0;
  Bytes out;
  // The first call passes no buffer and asks only for the size. kMoreData is the expected answer
  // and leads to the second call with a buffer of that size; another status skips it and is judged
  // by the expectation below.
  int32_t st = qvmx_raw_convert(image.data(), static_cast<uint32_t>(image.size()), kW, kH, kPpi, 1, 0,
                                static_cast<uint32_t>(format), 0, 0, nullptr, &size);
  if (st == kMoreData) {
    out.resize(size);
    st = qvmx_raw_convert(image.data(), static_cast<uint32_t>(image.size()), kW, kH, kPpi, 1, 0,
                          static_cast<uint32_t>(format), 0, 0, out.data(), &size);
  }
  EXPECT_EQ(st, 0) << "image record of finger " << finger << "/" << impression;
  out.resize(st == 0 ? size : 0);
  return cache[key] = out;
}

// The highest byte goes first: v = 0x1234 with n = 2 shifts by 8 and then by 0, writing 0x12 at
// b[at] and 0x34 after it. The vector must already hold at + n bytes, and bits of v above n bytes
// are dropped.
void PutBE(Bytes* b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

size_t HeaderSize(jint format) {
  switch (format) {
    case kAnsi378: return 26;
    case kIso19794_2: return 24;
    case kAnsi381: return 36;
    case kIso19794_4: return 32;
    default: return 0;
  }
}

// 381: record length at 8 (6 bytes), view count at 22; 19794-4: length at 8 (6 bytes), view
// count at 18. Each view carries its own length, so views of one-view records can be put
// one after the other.
Bytes ManyViewRecord(jint format, int n) {
  const size_t header = HeaderSize(format);
  // Both iterators must belong to one vector. They do because FingerRecord returns a reference to
  // its cached element; returning by value would pair iterators of two temporaries.
  Bytes r(FingerRecord(7, 0, format).begin(), FingerRecord(7, 0, format).begin() + header);
  for (int i = 0; i < n; ++i) {
    const Bytes& v = FingerRecord(7, i % 2, format);
    r.insert(r.end(), v.begin() + header, v.end());
  }
  // Written after the loop because the length covers the header and every appended view; the
  // copied header still holds the length of the one-view record.
  PutBE(&r, 8, r.size(), 6);
  // The count is one byte, so n must stay within 255.
  r[format == kAnsi381 ? 22 : 18] = static_cast<uint8_t>(n);
  return r;
}

// 378: length at 8 (2 bytes), view count at 24; 19794-2: length at 8 (4 bytes), view count
// at 22. View i gets view number i (4 bits).
Bytes ManyViewTemplate(jint format, int n) {
  const size_t header = HeaderSize(format);
  Bytes r(FingerTemplate(7, 0, format).begin(), FingerTemplate(7, 0, format).begin() + header);
  for (int i = 0; i < n; ++i) {
    const Bytes& t = FingerTemplate(7, i % 2, format);
    // Taken before the insert, while the size of r is still the offset where the new view will
    // start.
    const size_t at = r.size();
    r.insert(r.end(), t.begin() + header, t.end());
    // The view number goes in the high four bits and the low four are kept: i = 5 over a byte of
    // 0x02 gives 0x52. Numbers wrap after 15, so view 16 is numbered 0 again.
    r[at + 1] = static_cast<uint8_t>(((i & 0x0F) << 4) | (r[at + 1] & 0x0F));
  }
  if (format == kAnsi378) {
    // Two bytes hold at most 65535, which limits how many views fit in this format; the other
    // format has four bytes for the length.
    PutBE(&r, 8, r.size(), 2);
    r[24] = static_cast<uint8_t>(n);
  } else {
    PutBE(&r, 8, r.size(), 4);
    r[22] = static_cast<uint8_t>(n);
  }
  return r;
}

void ProcessingTest::SetUp() {
  // A fatal assertion returns from SetUp, so nothing below runs when the control is not available.
  ASSERT_TRUE(ctl.ok()) << ctl.error();
  // The first reset drops scripts left behind, so they cannot alter the two direct calls that
  // follow. The second drops the records of those two calls, so a test counts only its own.
  ctl.Reset();
  qvmx_finish_enrollment();
  qvmx_select_engine(nullptr, 0);
  ctl.Reset();
}

void ProcessingTest::TearDown() {
  ctl.Reset();
  // Ends an enrollment that a test left open, after the reset so that the test's scripts do not
  // apply to this call.
  qvmx_finish_enrollment();
}

namespace {
// These lists drive both the filling and the checking. An int field added to the Java classes goes
// unwatched until its name is added here.
const char* const kFmdHeader[] = {"cbeff_id", "capture_equipment_comp", "capture_equipment_id", "width", "height",
                                  "resolution"};
const char* const kFmdView[] = {"m_offset", "m_length", "finger_position", "view_number", "impression_type",
                                "quality", "minutia_cnt", "ext_block_length"};
const char* const kFidHeader[] = {"cbeff_id", "capture_device_id", "acquisition_level", "scale_units",
                                  "scan_resolution", "image_resolution", "bpp", "compression"};
const char* const kFidView[] = {"m_offset", "m_length", "m_image_offset", "finger_position", "view_cnt",
                                "view_number", "quality", "impression_type", "height", "width"};

template <size_t N>
void SetAll(jobject o, const char* const (&names)[N]) {
  for (const char* n : names) SetInt(o, n, kSentinel);
}
template <size_t N>
bool AllSentinel(jobject o, const char* const (&names)[N]) {
  for (const char* n : names)
    if (GetInt(o, n) != kSentinel) return false;
  return true;
}
}  // namespace

void FillSentinels(jobject record, bool image) {
  const char* sig = image ? kFidViewsSig : kFmdViewsSig;
  // A null view array is allowed: the loop is then skipped and only the header fields are filled.
  jobjectArray views = static_cast<jobjectArray>(GetObject(record, "m_views", sig));
  if (image) SetAll(record, kFidHeader);
  else SetAll(record, kFmdHeader);
  for (jint i = 0; views && i < Length(views); ++i) {
    jobject v = Element(views, i);
    if (image) SetAll(v, kFidView);
    else SetAll(v, kFmdView);
  }
}

// Looks at the record's own fields alone; views have to be asked one at a time through
// ViewUntouched. The image flag must match the class of the object, since it picks the field
// names.
bool HeaderUntouched(jobject record, bool image) {
  return image ? AllSentinel(record, kFidHeader) : AllSentinel(record, kFmdHeader);
}

bool ViewUntouched(jobject view, bool image) { return image ? AllSentinel(view, kFidView) : AllSentinel(view, kFmdView); }

// The store is the last step, so every failure leaves the target's field as it was. The array is
// made before the field is looked up, so when both would fail the caller gets the array's status.
jint SetByteArrayField(JNIEnv* env, jobject target, const char* field, jint count, const void* bytes) {
  if (!target || !field) return qv::kRefused;
  jint status = qv::kOk;
  qv::LocalRef<jbyteArray> array(env, qv::NewByteArrayFrom(env, count, bytes, &status));
  if (!array) return status;
  jfieldID id = qv::FieldOf(env, target, field, "[B");
  if (!id) return qv::kRefused;
  env->SetObjectField(target, id, array.get());
  return qv::kOk;
}

// Uses the same lookup as SetHolderValue but writes nothing, so a holder can be tested before the
// work whose result it will receive.
jint CheckHolder(JNIEnv* env, jobject holder) {
  return qv::FieldOf(env, holder, "value", "I") ? qv::kOk : qv::kRefused;
}

jint SetHolderValue(JNIEnv* env, jobject holder, jint value) {
  jfieldID id = qv::FieldOf(env, holder, "value", "I");
  if (!id) return qv::kRefused;
  env->SetIntField(holder, id, value);
  return qv::kOk;
}

}  // namespace qvtest
