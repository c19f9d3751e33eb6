// What the reader suites share: the Qvfpdd natives called through their Java methods, the
// stand-in reader library's control (reached by name once the module has loaded it: the test
// programs never link it), the COM calls the module makes, and per-process files (the
// stand-in's call log, the trace settings).
#ifndef QV_TEST_JNI_READER_SUPPORT_H
#define QV_TEST_JNI_READER_SUPPORT_H

#include <gtest/gtest.h>
#include <jni.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "harness/kit_control.h"
#include "harness/objects.h"
#include "qv_constants.h"
#include "test_environment.h"

namespace readertest {

using namespace qvconst;

// Which reader library the module finds is what LD_LIBRARY_PATH leads to, and reader.cmake
// registers each suite with its own: "" for the full stand-in (the build's lib), or a variant
// directory lib/variants/<variant> ("none" holds no library at all).
inline ::testing::AssertionResult ReaderOnPath(const std::string& variant) {
  return qvenv::ReaderLibraryDirectory(variant.empty() ? "lib" : "lib/variants/" + variant, variant != "none",
                                       "tests/jni/reader.cmake");
}

// A suite whose cases mean something only with `variant` first on the path: checked first.
class ReaderOnPathTest : public ::testing::Test {
 protected:
  explicit ReaderOnPathTest(const char* variant) : variant_(variant) {}
  void SetUp() override { ASSERT_TRUE(ReaderOnPath(variant_)); }

 private:
  const char* variant_;
};

// The suites that need the full stand-in.
struct FullStandInTest : ReaderOnPathTest {
  FullStandInTest() : ReaderOnPathTest("") {}
};

// The natives, through their Java methods.
jint SetTracing(bool enable);
jint Init();
jint Exit();
jint QueryDevices(jobject count, jobjectArray descriptions, jobjectArray codes_1448, jobjectArray codes_1444);
jint Open(jstring name, jint flags, jobject handle);
jint Open(const char* name, jint flags, jobject handle);
jint Close(jlong handle);
jint GetCapabilities(jlong handle, jobject caps);
jint GetStatus(jlong handle, jobject status, jobject reader_status);
jint Reset(jlong handle);
jint Calibrate(jlong handle);
jint Capture(jlong handle, jint size, jint format, jint resolution, jint finger_position, jint option, jobject result1,
             jobject result2, jobject image);
jint Cancel(jlong handle);
jint StartStream(jlong handle);
jint StopStream(jlong handle);
jint StreamImage(jlong handle, jint size, jint format, jint resolution, jint finger_position, jobject result1,
                 jobject result2, jobject image);
jint SetParameter(jlong handle, jint id, jbyteArray value);
jint GetParameter(jlong handle, jint id, jobject target);

// Java objects of the reader classes.
jobjectArray NewDescriptions(int n);  // Reader.Description.array(n)
jobjectArray NewIntHolders(int n, jint value = 0);
jobject NewCapabilities();
jobject NewReaderStatus();
jobject NewParameter();
jstring NewString(const char* modified_utf8);
std::u16string StringChars(jstring s);  // the UTF-16 units of a Java string
std::u16string StringField(jobject obj, const char* field);
bool GetBoolean(jobject obj, const char* field);
std::vector<jint> GetInts(jobject obj, const char* field, bool* is_null = nullptr);

// The stand-in reader library's control: the generic part and the reader configuration.
class ReaderKit {
 public:
  // The library the module loaded; a test failure when it is not loaded.
  static ReaderKit Find();
  bool ok() const { return base_.ok() && configure_ != nullptr; }
  const qvtest::KitControl& base() const { return base_; }
  // Replaces the readers (text of docs/kit-qvfpdd.md); a test failure when it does not parse.
  void Configure(const std::string& text) const;
  void SetDeviceRecord(int reader, const void* record, uint32_t length) const;
  void SetCapabilitiesRecord(int reader, const void* record, uint32_t length) const;
  void PlaceFinger(int reader, uint32_t impression) const;
  int WaitForCaptures(int reader, int count) const;

 private:
  qvtest::KitControl base_;
  int (*configure_)(const char*) = nullptr;
  int (*set_device_record_)(int, const void*, uint32_t) = nullptr;
  int (*set_capabilities_record_)(int, const void*, uint32_t) = nullptr;
  int (*place_finger_)(int, uint32_t) = nullptr;
  int (*wait_for_captures_)(int, int) = nullptr;
};

// True while libqvfpdd.so is loaded in this process.
bool ReaderLibraryLoaded();

// Two readers for most cases: "Reader A" waits for a finger and streams; "Reader B" always
// has one, three resolutions and eight bytes of vendor data.
extern const char kTwoReaders[];

// Initialises the library with kTwoReaders and opens reader `name`; the handle.
jlong InitAndOpen(const ReaderKit** kit, const char* name = "Reader B");

// COM calls the module made (seen through the qv_test_com_call hook this program exports).
int ComThreadCount();  // this thread's initialisations not yet undone
long ComInits();
long ComUninits();

// A directory of this test process's own (made on first use).
std::string TempDir();
// Points the stand-in's call log at a fresh file; the lines logged so far.
void StartCallLog();
std::vector<std::string> CallLog();

}  // namespace readertest

#endif
