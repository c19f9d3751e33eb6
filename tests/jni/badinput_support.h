// What the hardening suites (bad input, allocation failure, leaks) share: every native by its
// Java method, sample records made with the processing stand-in directly, deep pictures of
// Java objects to tell whether a call stored anything, odd objects to pass where a native
// expects a holder or record, and the reader stand-in's control once the module loaded it.
#ifndef QV_TEST_JNI_BADINPUT_SUPPORT_H
#define QV_TEST_JNI_BADINPUT_SUPPORT_H

#include <gtest/gtest.h>
#include <jni.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "harness/jvm.h"
#include "harness/kit_control.h"
#include "harness/objects.h"
#include "qv_constants.h"
#include "test_environment.h"

namespace hardening {

using qvtest::Bytes;

// Statuses, format codes and the stand-ins' own statuses the tables expect.
using namespace qvconst;

// What the hardening suites' registrations (badinput.cmake, leaks.cmake) set and every case
// relies on: the suites' own jar beside the module's on the class path (QV_TEST_JAR), and the
// full reader stand-in first on LD_LIBRARY_PATH for the reader rows.
inline ::testing::AssertionResult HardeningEnvironment() {
  ::testing::AssertionResult jar = qvenv::Contains("QV_TEST_JAR", "qvhardening.jar", "tests/jni/badinput.cmake");
  if (!jar) return jar;
  return qvenv::ReaderLibraryDirectory("lib", true, "tests/jni/harness.cmake");
}

// Java classes by JNI name.
extern const char kObjectSig[];  // "Ljava/lang/Object;"

// Sample inputs, made once per program with the processing stand-in (no JNI involved).
struct Samples {
  uint32_t width = 0, height = 0, ppi = 500;
  Bytes raw;            // width x height grey pixels of a synthetic finger
  Bytes raw_other;      // another finger, same size
  Bytes fmd378;         // template of `raw`, ANSI 378, one view
  Bytes fmd_iso;        // the same, ISO 19794-2
  Bytes fmd378_other;   // template of `raw_other`
  Bytes fid381;         // image record of `raw`, ANSI 381, one plain view
  Bytes fid_iso;        // the same, ISO 19794-4
  Bytes fid381_coded;   // `fid381` with its view coded by the stand-in's lossless coder
  Bytes qvfid;          // `raw` as a QvFid image
  Bytes raw_coded;      // `raw` compressed (QvmxC_CompressRaw's output)
};
// Pixel sizes: small enough that loops over many calls stay cheap.
const Samples& GetSamples();

// A picture of obj (every field, deep, with array and object identities): equal pictures
// before and after a call mean the call stored nothing into it.
std::string Snapshot(jobject obj);
// An object whose class carries every field name the natives use, each mistyped.
jobject NewMistyped();
// Java objects of the kit's own classes.
jobject NewCapabilities();
jobject NewReaderStatus();
jobject NewParameter();
jobjectArray NewDescriptions(int n);
jobjectArray NewIntHolders(int n, jint value = 0);
jstring NewString(const char* modified_utf8);
// The UTF-16 units of a String field (u"<null>" for null).
std::u16string StringField(jobject obj, const char* field);

// Calls a static int native of class cls through its Java method.
jint CallNative(const char* cls, const char* method, const char* sig, const std::vector<jvalue>& args);

// Every function of the processing stand-in and every entry point of the reader stand-in.
extern const char* const kQvmxFunctions[29];
extern const char* const kQvfpddFunctions[21];
// Calls recorded by a stand-in since its last reset, summed over all its functions.
int TotalCalls(const qvtest::KitControl& kit, const char* const* names, int count);

// The reader stand-in as the module loaded it (libqvfpdd.so, found by name, never linked).
class ReaderKit {
 public:
  // Null functions (ok() false) while the library is not loaded.
  static ReaderKit Find();
  bool ok() const { return base.ok() && configure_ != nullptr; }
  qvtest::KitControl base;
  // Replaces the simulated readers with a configuration text; 0 or the failing line.
  int Configure(const std::string& text) const;
  // Overrides reader i's device-information record from offset 4 on.
  int SetDeviceRecord(int reader, const void* record, uint32_t length) const;

 private:
  int (*configure_)(const char*) = nullptr;
  int (*set_device_record_)(int, const void*, uint32_t) = nullptr;
};
bool ReaderLibraryLoaded();

// Two readers that never block: "Reader 1" and "Reader 2" always have a finger.
extern const char kReaders[];
// QvfpddInit with kReaders configured and "Reader 1" opened; the handle (0 on failure,
// with a test failure).
jlong InitAndOpenReader();

// Pinned Java memory the module holds: every GetByteArrayElements, GetIntArrayElements,
// GetStringUTFChars and Get*Critical made through JNI (by anyone in the process) counts up,
// its release counts down. Installed once, through the JVM's JNI function table (JVMTI).
// False when the table could not be replaced (the watch then reports 0).
bool WatchPins();
long OutstandingPins();

// Through the same watch, JVM allocations fail on demand as a JVM out of memory fails them:
// null with an OutOfMemoryError pending. Counted: NewByteArray, NewIntArray, NewStringUTF,
// GetByteArrayElements, GetIntArrayElements, GetStringUTFChars, GetPrimitiveArrayCritical.
// FailJniAllocation(n): the n-th counted call from now fails (1 = the next), once; 0 stops.
void FailJniAllocation(long n);
long JniAllocationsSeen();  // counted calls since the last FailJniAllocation

// Process memory in use by malloc (mallinfo2: arena + mmap'ed bytes in use).
size_t HeapInUse();

}  // namespace hardening

#endif
