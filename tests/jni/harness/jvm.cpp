/*
 * Runs one JVM inside the gtest process and ties its lifetime and output to the tests. StartJvm
 * hands the VM two hooks: CaptureVfprintf appends what the VM prints to g_out, and OnJvmAbort
 * dumps that text. JvmListener notes the length of g_out as a test starts and fails the test if
 * text past that mark remains at its end, unless AcceptJvmOutput has moved the mark. Separately, a
 * set of atomics decides which calls of qv_test_alloc_fail report a failure, and the listener
 * clears them around each test.
 */
#include "harness/jvm.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

namespace qvtest {

namespace {

std::mutex g_out_mu;
std::string g_out;
JavaVM* g_vm = nullptr;
std::mutex g_vm_mu;
thread_local bool t_attached = false;

jint JNICALL CaptureVfprintf(FILE* fp, const char* format, va_list args) {
  char stack[1024];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets the copy and args stays fresh for
  // the second pass.
  va_copy(copy, args);
  int n = vsnprintf(stack, sizeof stack, format, copy);
  va_end(copy);
  if (n < 0) return n;
  std::string text;
  // n excludes the terminator: 1023 characters still fit in stack, while 1024 take the branch that
  // formats again into a string of n + 1 bytes and then drops the terminator.
  if (static_cast<size_t>(n) < sizeof stack) {
    text.assign(stack, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  std::lock_guard<std::mutex> lock(g_out_mu);
  g_out += text;
  return n;
}

void JNICALL OnJvmAbort() {
  // The JVM aborts right after this returns: show what it said first.
  std::lock_guard<std::mutex> lock(g_out_mu);
  // Reads g_out directly because the lock is already held; JvmOutputSince would lock the same
  // non-recursive mutex again.
  fprintf(stderr, "\n*** the JVM aborted; its output:\n%s\n", g_out.c_str());
  fflush(stderr);
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string FromEnv(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

// Allocation seam state.
std::atomic<long> g_alloc_seen{0};
std::atomic<long> g_fail_from{0};   // allocation number (1-based, counted from reset) that fails first; 0 none
std::atomic<long> g_fail_until{0};  // last failing number; 0 = no end
std::atomic<size_t> g_fail_size{0};  // 0 = no size rule

class JvmEnvironment : public ::testing::Environment {
 public:
  explicit JvmEnvironment(JvmConfig c) : config_(std::move(c)) {}
  void SetUp() override {
    std::string error;
    // A fatal failure in an environment's SetUp makes gtest skip the tests, so none runs without a
    // VM.
    ASSERT_NE(StartJvm(config_, &error), nullptr) << error;
  }

 private:
  JvmConfig config_;
};

size_t g_test_offset = 0;  // output before this belongs to earlier tests or was accepted

class JvmListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    ResetAllocationSeam();
    g_test_offset = JvmOutputSize();
    if (!g_vm) return;
    JNIEnv* env = Env();
    // If the push fails, framed_ stays false and OnTestEnd pops nothing, which keeps pushes and
    // pops paired.
    framed_ = env->PushLocalFrame(65536) == JNI_OK;
  }
  // gtest calls OnTestEnd in reverse order of registration, so this runs before the
  // default printer reports the test and a failure added here is shown for it.
  void OnTestEnd(const ::testing::TestInfo&) override {
    ResetAllocationSeam();
    if (!g_vm) return;
    JNIEnv* env = Env();
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
      ADD_FAILURE() << "a Java exception was left pending";
    }
    // Popped before the output is read, so a warning raised by the cleanup calls still counts
    // against this test.
    if (framed_) env->PopLocalFrame(nullptr);
    framed_ = false;
    std::string out = JvmOutputSince(g_test_offset);
    if (!out.empty()) ADD_FAILURE() << "the JVM printed during this test:\n" << out;
  }

 private:
  bool framed_ = false;
};

}  // namespace

std::string JarPath() { return FromEnv("QV_TEST_JAR", QV_TEST_JAR); }
std::string ModulePath() { return FromEnv("QV_TEST_MODULE", QV_TEST_MODULE); }

JavaVM* StartJvm(const JvmConfig& config, std::string* error) {
  std::lock_guard<std::mutex> lock(g_vm_mu);
  if (g_vm) return g_vm;
  // A VM may already exist (made by someone else in this process): use it.
  JavaVM* vms[1];
  jsize count = 0;
  if (JNI_GetCreatedJavaVMs(vms, 1, &count) == JNI_OK && count > 0) {
    // A VM adopted here keeps the options it was created with; config and the two hooks are not
    // applied to it.
    g_vm = vms[0];
    return g_vm;
  }
  std::vector<std::string> strings;
  if (config.check_jni) strings.push_back("-Xcheck:jni");
  if (!config.max_heap.empty()) strings.push_back(config.max_heap);
  std::string class_path = JarPath();
  for (const std::string& p : config.class_path) class_path += ":" + p;
  strings.push_back("-Djava.class.path=" + class_path);
  strings.push_back("-Dqvkovirel.library=" + ModulePath());
  for (const std::string& s : config.extra_options) strings.push_back(s);

  std::vector<JavaVMOption> options;
  // The options point into these strings, so the vector must be complete before this loop and
  // outlive JNI_CreateJavaVM: a later push_back could move the text.
  for (std::string& s : strings) {
    JavaVMOption o;
    o.optionString = &s[0];
    o.extraInfo = nullptr;
    options.push_back(o);
  }
  JavaVMOption hook;
  // "vfprintf" and "abort" are option names defined by JNI; the function pointer travels in
  // extraInfo.
  hook.optionString = const_cast<char*>("vfprintf");
  hook.extraInfo = reinterpret_cast<void*>(&CaptureVfprintf);
  options.push_back(hook);
  hook.optionString = const_cast<char*>("abort");
  hook.extraInfo = reinterpret_cast<void*>(&OnJvmAbort);
  options.push_back(hook);

  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // An option the VM does not know makes creation fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  jint rc = JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    // Elsewhere a non-null g_vm means a running VM, so nothing may be left in it after a failure.
    g_vm = nullptr;
    if (error) *error = "JNI_CreateJavaVM failed with " + std::to_string(rc) + "; JVM output:\n" + JvmOutputSince(0);
    return nullptr;
  }
  return g_vm;
}

JavaVM* Vm() { return g_vm; }

JNIEnv* Env() {
  if (!g_vm) return nullptr;
  JNIEnv* env = nullptr;
  if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
  if (g_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  // Set only for an attachment made here, so DetachCurrentThread leaves alone a thread that was
  // attached some other way, such as the one that created the VM.
  t_attached = true;
  return env;
}

void DetachCurrentThread() {
  if (g_vm && t_attached) {
    g_vm->DetachCurrentThread();
    t_attached = false;
  }
}

size_t JvmOutputSize() {
  std::lock_guard<std::mutex> lock(g_out_mu);
  return g_out.size();
}

std::string JvmOutputSince(size_t offset) {
  std::lock_guard<std::mutex> lock(g_out_mu);
  // The check also keeps substr from throwing when offset lies past the end.
  return offset < g_out.size() ? g_out.substr(offset) : std::string();
}

std::string AcceptJvmOutput() {
  std::string out = JvmOutputSince(g_test_offset);
  // Advances by the text returned, not to the current end, so output another thread adds in
  // between is still reported.
  g_test_offset += out.size();
  return out;
}

// Must run before RUN_ALL_TESTS; gtest takes ownership of both objects and deletes them.
void InstallJvmTestEnvironment(const JvmConfig& config) {
  ::testing::AddGlobalTestEnvironment(new JvmEnvironment(config));
  ::testing::UnitTest::GetInstance()->listeners().Append(new JvmListener);
}

void FailAllocation(int n, int count) {
  const long base = g_alloc_seen.load();
  // Disarmed while the end changes and armed last, so a concurrent caller never pairs the old
  // start with the new end. With 1 call seen, FailAllocation(2, 2) gives start 3 and end 1 + 2 + 2
  // - 1 = 4: calls 3 and 4 fail.
  g_fail_from.store(0);
  g_fail_until.store(count > 0 ? base + n + count - 1 : 0);
  g_fail_from.store(base + n);
}

void FailAllocationsOfAtLeast(size_t bytes) { g_fail_size.store(bytes); }

void ResetAllocationSeam() {
  // The rules go before the counter, since renumbering from 1 under an armed rule could make it
  // match again.
  g_fail_from.store(0);
  g_fail_until.store(0);
  g_fail_size.store(0);
  g_alloc_seen.store(0);
}

long AllocationsSeen() { return g_alloc_seen.load(); }

}  // namespace qvtest

extern "C" __attribute__((visibility("default"))) int qv_test_alloc_fail(size_t size) {
  using namespace qvtest;
  // Each call takes its own number, even one the size rule then fails, so those also use up places
  // in a FailAllocation range.
  const long n = ++g_alloc_seen;
  const size_t limit = g_fail_size.load();
  if (limit != 0 && size >= limit) return 1;
  const long from = g_fail_from.load();
  if (from == 0 || n < from) return 0;
  const long until = g_fail_until.load();
  return until == 0 || n <= until;
}
