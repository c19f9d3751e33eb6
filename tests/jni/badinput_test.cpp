// Every native under bad input, one table. Each native has a call with good arguments (which
// must work, so a refusal below means something) and rows that replace one argument: null,
// an object whose class lacks the field the native reads (java.lang.Object, a class whose
// fields carry the right names with the wrong types, a record object of the other kind),
// record objects with m_views null or holding null, empty arrays, negative and huge ints,
// truncated records, arrays shorter than the capacity given. For every row: the JVM lives
// and prints nothing (-Xcheck:jni), no exception is pending, the status is the one the Java
// classes document, input arrays never change, and outputs stay untouched unless the status
// is 0; a refused argument reaches no library function at all. The reader natives run
// their rows twice: with the reader library loaded and not loaded.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "badinput_table.h"
#include "kit/qvfpdd_api.h"

using namespace qvtest;

namespace hardening {
namespace {

// Runs one call and checks what every row shares. `row` is null for the good call.
void RunRow(const Native& n, const Row* row) {
  LocalFrame frame;
  const std::string name = std::string(n.method) + ": " + (row ? row->name : "good arguments");
  SCOPED_TRACE(name);
  if (n.prepare) n.prepare();
  Args args = n.good();
  if (row) row->change(args);
  ResetKits();

  std::vector<jvalue> values;
  for (const Arg& a : args) values.push_back(a.v);
  const std::vector<std::string> before = Pictures(args);
  const long pinned = OutstandingPins();
  const size_t printed = JvmOutputSize();
  const jint status = CallNative(n.cls, n.method, n.sig, values);
  const std::string said = JvmOutputSince(printed);
  if (!said.empty()) {
    ADD_FAILURE() << "the JVM printed:\n" << said;
    AcceptJvmOutput();
  }
  EXPECT_FALSE(Env()->ExceptionCheck()) << "exception pending";
  EXPECT_EQ(OutstandingPins(), pinned) << "Java memory left pinned";
  const std::vector<std::string> after = Pictures(args);
  const int calls = LibraryCalls(n);

  Want want = row ? row->want : Want::kStatus;
  jint expected = row ? row->status : n.good_status;
  if (n.reader && !ReaderInUse()) {
    // The frame's first rule: nothing is touched, whatever the arguments.
    want = Want::kStatus;
    expected = kNotLoaded;
  }
  bool untouched = false;
  switch (want) {
    case Want::kRefused:
      EXPECT_EQ(status, kRefused);
      EXPECT_EQ(calls, 0) << "a refused argument reached the library";
      untouched = true;
      break;
    case Want::kStatus:
      EXPECT_EQ(status, expected);
      untouched = status != kOk && !(row && row->writes_on_failure && (ReaderInUse() || !n.reader));
      break;
    case Want::kOkOrNoMemory:
      EXPECT_TRUE(status == kOk || status == kNoMemory) << status;
      untouched = status != kOk;
      break;
    case Want::kFailure:
      EXPECT_NE(status, kOk);
      EXPECT_NE(status, kRefused);
      EXPECT_NE(status, kNoMemory);
      EXPECT_GT(calls, 0);
      untouched = true;
      break;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].role == Role::kInput || (args[i].role == Role::kOutput && untouched))
      EXPECT_EQ(before[i], after[i]) << "argument " << i << " changed (status " << status << ")";
  }
  if (row && row->then && (ReaderInUse() || !n.reader)) row->then(args, status);
}

class BadInput : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(HardeningEnvironment()); }
  static void RunAll(const std::string& method) {
    ASSERT_TRUE(WatchPins());
    int found = 0;
    for (const Native& n : AllNatives()) {
      if (method != n.method) continue;
      ++found;
      RunRow(n, nullptr);
      for (const Row& r : n.rows) RunRow(n, &r);
    }
    ASSERT_GT(found, 0) << method << " has no table";
  }
};

// The processing natives, and the reader natives with the library loaded and a reader open.
TEST_P(BadInput, Rows) {
  const jlong handle = InitAndOpenReader();
  ASSERT_NE(handle, 0);
  UseReader(true, handle);
  RunAll(GetParam());
}

// ---- allocation failure at each site ---------------------------------------------------

enum class Seam { kNativeBuffer, kJvm };

// The natives that make temporary native buffers with these good arguments (so a sweep that
// finds none means the seam is not reached).
const char* const kBufferNatives[] = {
    "QvmxCreateFmdFromRaw", "QvmxCreateFmdFromFid", "QvmxIdentify", "QvmxImportFmd", "QvmxImportQvFid",
    "QvmxImportRaw", "QvmxCreateEnrollmentFmd", "QvmxC_CompressFid", "QvmxC_CompressRaw", "QvmxC_ExpandFid",
    "QvmxC_ExpandRaw", "QvfpddQueryDevices", "QvfpddGetCapabilities", "QvfpddGetStatus", "QvfpddCapture",
    "QvfpddGetParameter",
};

// Fails the 1st, 2nd, ... allocation of the good call in turn, until a call makes fewer
// allocations than the one to fail (that call must then work as the good call does). Each
// failing call returns 14 (QvfpddSetParameter: elements it cannot get are a refused
// buffer, as its rules say), writes nothing, leaves nothing pinned or pending, and the JVM
// prints nothing. Returns the number of allocations that were failed.
long SweepAllocations(const Native& n, Seam seam) {
  for (long k = 1;; ++k) {
    LocalFrame frame;
    SCOPED_TRACE(std::string(n.method) + (seam == Seam::kJvm ? ": JVM" : ": native") + " allocation " +
                 std::to_string(k) + " fails");
    if (n.prepare) n.prepare();
    Args args = n.good();
    ResetKits();
    std::vector<jvalue> values;
    for (const Arg& a : args) values.push_back(a.v);
    const std::vector<std::string> before = Pictures(args);
    const long pinned = OutstandingPins();
    const size_t printed = JvmOutputSize();
    ResetAllocationSeam();
    if (seam == Seam::kNativeBuffer) FailAllocation(static_cast<int>(k), 1);
    else FailJniAllocation(k);
    const jint status = CallNative(n.cls, n.method, n.sig, values);
    const long seen = seam == Seam::kNativeBuffer ? AllocationsSeen() : JniAllocationsSeen();
    ResetAllocationSeam();
    FailJniAllocation(0);
    const std::string said = JvmOutputSince(printed);
    if (!said.empty()) {
      ADD_FAILURE() << "the JVM printed:\n" << said;
      AcceptJvmOutput();
    }
    EXPECT_FALSE(Env()->ExceptionCheck()) << "exception pending";
    EXPECT_EQ(OutstandingPins(), pinned) << "Java memory left pinned";
    if (seen < k) {
      EXPECT_EQ(status, n.good_status) << "the call with no allocation failing";
      return k - 1;
    }
    const bool refuses = seam == Seam::kJvm && std::string(n.method) == "QvfpddSetParameter";
    EXPECT_EQ(status, refuses ? kRefused : kNoMemory);
    const std::vector<std::string> after = Pictures(args);
    for (size_t i = 0; i < args.size(); ++i)
      EXPECT_EQ(before[i], after[i]) << "argument " << i << " changed";
    if (k >= 64) {
      ADD_FAILURE() << "still allocating after 64 failures";
      return k;
    }
  }
}

TEST_P(BadInput, AllocationFailures) {
  ASSERT_TRUE(WatchPins());
  const jlong handle = InitAndOpenReader();
  ASSERT_NE(handle, 0);
  UseReader(true, handle);
  long buffers = 0;
  for (const Native& n : AllNatives()) {
    if (GetParam() != std::string(n.method)) continue;
    buffers += SweepAllocations(n, Seam::kNativeBuffer);
    SweepAllocations(n, Seam::kJvm);
  }
  const bool makes_buffers = std::find(std::begin(kBufferNatives), std::end(kBufferNatives),
                                       std::string(GetParam())) != std::end(kBufferNatives);
  if (makes_buffers) EXPECT_GT(buffers, 0) << "no native buffer was asked for";
}

// The reader natives before QvfpddInit (or after QvfpddExit): 0x05BA044D and nothing
// touched, whatever the arguments.
class ReaderBadInput : public BadInput {};

TEST_P(ReaderBadInput, LibraryNotLoaded) {
  UseReader(false, 0);
  if (ReaderLibraryLoaded()) EXPECT_EQ(CallNative(kQvfpdd, "QvfpddExit", "()I", {}), kOk);
  ASSERT_FALSE(ReaderLibraryLoaded());
  RunAll(GetParam());
  EXPECT_FALSE(ReaderLibraryLoaded());
}

std::string ParamName(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

INSTANTIATE_TEST_SUITE_P(Processing, BadInput,
                         ::testing::ValuesIn(std::begin(kProcessingMethods), std::end(kProcessingMethods)),
                         ParamName);
INSTANTIATE_TEST_SUITE_P(Reader, BadInput,
                         ::testing::ValuesIn(std::begin(kReaderMethods), std::end(kReaderMethods)), ParamName);
INSTANTIATE_TEST_SUITE_P(Reader, ReaderBadInput,
                         ::testing::ValuesIn(std::begin(kReaderMethods), std::end(kReaderMethods)), ParamName);

// Reader texts that are not valid modified UTF-8 (the library's bytes, cut at their field's
// end) reach Java repaired, never as bytes NewStringUTF would refuse; valid texts arrive as
// they are.
TEST(BadInputReaderTexts, RepairedIntoJavaStrings) {
  ASSERT_TRUE(HardeningEnvironment());
  ASSERT_TRUE(WatchPins());
  UseReader(true, 0);
  ASSERT_NE(InitAndOpenReader(), 0);
  ReaderKit kit = ReaderKit::Find();
  ASSERT_TRUE(kit.ok());
  struct Case {
    const char* what;
    const char* field;  // Java field the text lands in (on the description or its id)
    std::string bytes;  // the record field's bytes (a field filled to its end has no NUL)
    std::u16string want;
  };
  const std::string full_name = std::string(1023, 'a') + "\xC3";  // a character cut by the field's end
  const std::string full_vendor = std::string(126, 'v') + "\xE2\x82";
  const Case cases[] = {
      {"a stray byte", "name", "Reader\xFF", u"Reader\uFFFD"},
      {"a lone continuation byte", "name", "\x80" "abc", u"\uFFFD" u"abc"},
      {"an overlong form", "name", "\xC1\x81", u"\uFFFD\uFFFD"},
      {"four-byte UTF-8", "name", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"beyond U+10FFFF", "name", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a surrogate pair in three-byte forms", "name", "\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
      {"modified UTF-8's own NUL", "name", "a\xC0\x80" "b", std::u16string(u"a\0b", 3)},
      {"valid two-byte text", "name", "Gr\xC3\xBC\xC3\x9F", u"Gr\u00FC\u00DF"},
      {"a name filling its field, cut in a character", "name", full_name,
       std::u16string(1023, u'a') + u"\uFFFD"},
      {"a name filling its field", "name", std::string(1024, 'n'), std::u16string(1024, u'n')},
      {"a vendor name cut in a character", "vendor_name", full_vendor, std::u16string(126, u'v') + u"\uFFFD\uFFFD"},
      {"a product name with a stray byte", "product_name", "P\xFE", u"P\uFFFD"},
      {"a serial number with four-byte UTF-8", "serial_number", "S\xF0\x90\x80\x80", u"S\U00010000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFrame frame;
    qvfpdd_device_info rec;
    memset(&rec, 0, sizeof rec);
    rec.size = sizeof rec;
    strcpy(rec.name, "Reader 1");
    char* field = strcmp(c.field, "name") == 0            ? rec.name
                  : strcmp(c.field, "vendor_name") == 0   ? rec.vendor_name
                  : strcmp(c.field, "product_name") == 0  ? rec.product_name
                                                          : rec.serial_number;
    const size_t room = strcmp(c.field, "name") == 0 ? sizeof rec.name : sizeof rec.vendor_name;
    ASSERT_LE(c.bytes.size(), room);
    memset(field, 0, room);
    memcpy(field, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(kit.SetDeviceRecord(0, &rec, sizeof rec), 0);

    jobject count = NewIntHolder(1);
    jobjectArray descriptions = NewDescriptions(1);
    const size_t printed = JvmOutputSize();
    const jint st = CallNative(kQvfpdd, "QvfpddQueryDevices",
                               "(Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;)I",
                               {J(count), J(static_cast<jobject>(descriptions)),
                                J(static_cast<jobject>(NewIntHolders(1))), J(static_cast<jobject>(NewIntHolders(1)))});
    EXPECT_EQ(JvmOutputSince(printed), "");
    AcceptJvmOutput();
    EXPECT_EQ(st, kMoreData);  // two readers, room for one
    EXPECT_EQ(GetInt(count, "value"), 2);
    jobject d = Element(descriptions, 0);
    jobject holder = strcmp(c.field, "vendor_name") == 0 || strcmp(c.field, "product_name") == 0
                         ? GetObject(d, "id", "Lcom/quenvora/kovirel/Reader$Id;")
                         : d;
    EXPECT_TRUE(StringField(holder, c.field) == c.want) << "length " << StringField(holder, c.field).size();
    EXPECT_EQ(OutstandingPins(), 0);
  }
}

// A capture whose image record arrives cut short: the capture itself succeeded, so the
// status is 0 and both holders are written, but no part of the record reaches the image
// object; a whole record does.
TEST(BadInputReaderImages, CutCaptureLeavesTheImageUntouched) {
  ASSERT_TRUE(HardeningEnvironment());
  UseReader(true, 0);
  const jlong handle = InitAndOpenReader();
  ASSERT_NE(handle, 0);
  ReaderKit kit = ReaderKit::Find();
  ASSERT_TRUE(kit.ok());
  auto capture = [&](jobject image, jobject r1, jobject r2) {
    return CallNative(kQvfpdd, "QvfpddCapture", "(JIIIIILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I",
                      {J(handle), J(jint(1 << 20)), J(kAnsi381), J(jint(0)), J(jint(0)), J(jint(0)), J(r1), J(r2),
                       J(image)});
  };
  // The whole record, for its length.
  jobject whole = NewFid(1);
  ASSERT_EQ(capture(whole, NewIntHolder(), NewIntHolder()), kOk);
  const size_t length = GetBytes(whole).size();
  ASSERT_GT(length, 36u + 14u);
  for (size_t cut : {size_t{20}, size_t{36}, size_t{36 + 14}, length / 2, length - 1, length}) {
    SCOPED_TRACE("image cut to " + std::to_string(cut) + " of " + std::to_string(length));
    LocalFrame frame;
    kit.base.Script("qvfpdd_capture", 0, static_cast<int64_t>(cut), KitControl::kAfter, 1);
    jobject image = NewFid(1);
    jobject r1 = NewIntHolder(-7), r2 = NewIntHolder(-7);
    const std::string before = Snapshot(image);
    EXPECT_EQ(capture(image, r1, r2), kOk);
    EXPECT_NE(GetInt(r1, "value"), -7);
    EXPECT_NE(GetInt(r2, "value"), -7);
    if (cut < length) {
      EXPECT_EQ(Snapshot(image), before);
    } else {
      EXPECT_EQ(GetBytes(image).size(), length);
      EXPECT_EQ(GetInt(FidView(image, 0), "m_length") + GetInt(FidView(image, 0), "m_offset"),
                static_cast<jint>(length));
    }
  }
}

// The pin watch the rows rely on sees pins and releases (so "nothing left pinned" means it).
TEST(BadInputTable, PinWatchCounts) {
  ASSERT_TRUE(WatchPins());
  JNIEnv* env = Env();
  jbyteArray a = NewBytes({1, 2, 3});
  const long before = OutstandingPins();
  jbyte* p = env->GetByteArrayElements(a, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(OutstandingPins(), before + 1);
  env->ReleaseByteArrayElements(a, p, JNI_ABORT);
  EXPECT_EQ(OutstandingPins(), before);
}

// Every table runs: a native added to the table but to neither list above would be skipped.
TEST(BadInputTable, EveryTableRuns) {
  for (const Native& n : AllNatives()) {
    const std::string m = n.method;
    const bool listed =
        std::find(std::begin(kProcessingMethods), std::end(kProcessingMethods), m) != std::end(kProcessingMethods) ||
        std::find(std::begin(kReaderMethods), std::end(kReaderMethods), m) != std::end(kReaderMethods);
    EXPECT_TRUE(listed) << m;
  }
}

}  // namespace
}  // namespace hardening
