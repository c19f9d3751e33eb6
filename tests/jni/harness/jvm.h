// One JVM per test process for the JNI suites: created once by a gtest Environment with
// -Xcheck:jni, the jar on the class path and the module named by qvkovirel.library. All JVM
// output goes through the vfprintf hook; any of it printed during a test fails that test.
#ifndef QV_TEST_JNI_HARNESS_JVM_H
#define QV_TEST_JNI_HARNESS_JVM_H

#include <jni.h>
#include <stddef.h>

#include <string>
#include <vector>

namespace qvtest {

struct JvmConfig {
  bool check_jni = true;                   // -Xcheck:jni (benchmarks turn it off: it copies arrays)
  std::string max_heap = "-Xmx256m";       // small enough that a huge NewByteArray fails
  std::vector<std::string> extra_options;  // further -D / -X options
  std::vector<std::string> class_path;     // jars or directories after the module's jar
};

// The jar and the module the JVM is started with: the build's own, unless the environment
// variables QV_TEST_JAR / QV_TEST_MODULE name others.
std::string JarPath();
std::string ModulePath();

// Creates the JVM once per process (later calls return the same VM; the config of the
// first call wins). Null on failure, with the reason in *error.
JavaVM* StartJvm(const JvmConfig& config = JvmConfig(), std::string* error = nullptr);
JavaVM* Vm();
// The JNI environment of the calling thread, attached (as a daemon) when it is not yet.
JNIEnv* Env();
// Detaches the calling thread if it was attached by Env() (for threads a test starts).
void DetachCurrentThread();

// Text the JVM printed through its vfprintf hook.
size_t JvmOutputSize();
std::string JvmOutputSince(size_t offset);
// Takes the output printed so far in this test as expected (a test that provokes a warning
// on purpose); returns it.
std::string AcceptJvmOutput();

// Registers the gtest Environment that starts the JVM and the listener that runs each test
// inside its own local frame, resets the allocation seam, and fails the test if the JVM
// printed anything (a -Xcheck:jni warning) or left an exception pending.
void InstallJvmTestEnvironment(const JvmConfig& config = JvmConfig());

// The allocation seam: the test program exports qv_test_alloc_fail(size_t), which the
// module's pal::Alloc asks before every temporary buffer.
//   FailAllocation(n, count): the n-th allocation from now (1 = the next) and the count-1
//     after it fail (count 0: every one from the n-th on).
//   FailAllocationsOfAtLeast(bytes): every allocation of at least bytes fails.
//   AllocationsSeen(): allocations asked for since the last reset.
void FailAllocation(int n, int count = 1);
void FailAllocationsOfAtLeast(size_t bytes);
void ResetAllocationSeam();
long AllocationsSeen();

}  // namespace qvtest

extern "C" int qv_test_alloc_fail(size_t size);

#endif
