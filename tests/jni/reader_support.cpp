#include "reader_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/jvm.h"

using namespace qvtest;

namespace readertest {

namespace {

const char kObject[] = "Ljava/lang/Object;";

// Joins the parts into a JNI method descriptor that returns int. A "[" makes the type after it an
// array: {kObject, "[", kObject} gives "(Ljava/lang/Object;[Ljava/lang/Object;)I".
std::string Sig(std::initializer_list<const char*> parts) {
  std::string s = "(";
  for (const char* p : parts) s += p;
  return s + ")I";
}

// The balance belongs to the thread that makes the COM call and needs no lock; the totals are
// atomic because natives run on several threads at once.
thread_local int t_com = 0;
std::atomic<long> g_com_inits{0};
std::atomic<long> g_com_uninits{0};

}  // namespace

jint SetTracing(bool enable) {
  return CallStaticInt(kQvfpdd, "SetTracing", "(Z)I", static_cast<jboolean>(enable ? JNI_TRUE : JNI_FALSE));
}
jint Init() { return CallStaticInt(kQvfpdd, "QvfpddInit", "()I"); }
jint Exit() { return CallStaticInt(kQvfpdd, "QvfpddExit", "()I"); }

jint QueryDevices(jobject count, jobjectArray descriptions, jobjectArray codes_1448, jobjectArray codes_1444) {
  // Built once and kept for the life of the process, so the pointer from c_str() stays valid for
  // every call.
  static const std::string sig = Sig({kObject, "[", kObject, "[", kObject, "[", kObject});
  return CallStaticInt(kQvfpdd, "QvfpddQueryDevices", sig.c_str(), count, static_cast<jobject>(descriptions),
                       static_cast<jobject>(codes_1448), static_cast<jobject>(codes_1444));
}

// Takes a null name as well. A bare nullptr would fit both overloads, so callers cast it to
// jstring.
jint Open(jstring name, jint flags, jobject handle) {
  return CallStaticInt(kQvfpdd, "QvfpddOpen", "(Ljava/lang/String;ILjava/lang/Object;)I", static_cast<jobject>(name),
                       flags, handle);
}
// Each call creates a new Java string whose local reference lasts until the enclosing frame is
// popped or the thread detaches.
jint Open(const char* name, jint flags, jobject handle) { return Open(NewString(name), flags, handle); }

jint Close(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddClose", "(J)I", h); }
jint GetCapabilities(jlong h, jobject caps) {
  return CallStaticInt(kQvfpdd, "QvfpddGetCapabilities", "(JLjava/lang/Object;)I", h, caps);
}
jint GetStatus(jlong h, jobject status, jobject reader_status) {
  return CallStaticInt(kQvfpdd, "QvfpddGetStatus", "(JLjava/lang/Object;Ljava/lang/Object;)I", h, status,
                       reader_status);
}
jint Reset(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddReset", "(J)I", h); }
jint Calibrate(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddCalibrate", "(J)I", h); }
jint Capture(jlong h, jint size, jint format, jint resolution, jint finger_position, jint option, jobject r1,
             jobject r2, jobject image) {
  return CallStaticInt(kQvfpdd, "QvfpddCapture", "(JIIIIILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I", h,
                       size, format, resolution, finger_position, option, r1, r2, image);
}
jint Cancel(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddCaptureCancel", "(J)I", h); }
jint StartStream(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddStartStream", "(J)I", h); }
jint StopStream(jlong h) { return CallStaticInt(kQvfpdd, "QvfpddStopStream", "(J)I", h); }
jint StreamImage(jlong h, jint size, jint format, jint resolution, jint finger_position, jobject r1, jobject r2,
                 jobject image) {
  return CallStaticInt(kQvfpdd, "QvfpddGetStreamImage", "(JIIIILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I",
                       h, size, format, resolution, finger_position, r1, r2, image);
}
jint SetParameter(jlong h, jint id, jbyteArray value) {
  return CallStaticInt(kQvfpdd, "QvfpddSetParameter", "(JI[B)I", h, id, static_cast<jobject>(value));
}
jint GetParameter(jlong h, jint id, jobject target) {
  return CallStaticInt(kQvfpdd, "QvfpddGetParameter", "(JILjava/lang/Object;)I", h, id, target);
}

jobjectArray NewDescriptions(int n) {
  JNIEnv* env = Env();
  jclass cls = FindClass("com/quenvora/kovirel/Reader$Description");
  jmethodID array = env->GetStaticMethodID(cls, "array", "(I)[Lcom/quenvora/kovirel/Reader$Description;");
  auto out = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, array, static_cast<jint>(n)));
  CheckNoException("Description.array");
  return out;
}

// Each slot gets a holder of its own, so a value written at one index cannot show up at another.
jobjectArray NewIntHolders(int n, jint value) {
  jobjectArray a = NewObjectArray("com/quenvora/kovirel/IntHolder", n);
  for (int i = 0; i < n; ++i) SetElement(a, i, NewIntHolder(value));
  return a;
}

jobject NewCapabilities() { return NewObject("com/quenvora/kovirel/Capabilities", "()V"); }
jobject NewReaderStatus() { return NewObject("com/quenvora/kovirel/ReaderStatus", "()V"); }
jobject NewParameter() { return NewObject("com/quenvora/kovirel/Parameter", "()V"); }

jstring NewString(const char* s) {
  jstring out = Env()->NewStringUTF(s);
  CheckNoException("NewStringUTF");
  return out;
}

// The length counts UTF-16 units, so a character outside the basic plane counts as two. A null
// string becomes the text "<null>", which keeps failure messages readable but looks the same as a
// Java string with that text.
std::u16string StringChars(jstring s) {
  if (s == nullptr) return u"<null>";
  JNIEnv* env = Env();
  const jsize n = env->GetStringLength(s);
  std::u16string out(static_cast<size_t>(n), u'\0');
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(&out[0]));
  CheckNoException("GetStringRegion");
  return out;
}

std::u16string StringField(jobject obj, const char* field) {
  return StringChars(static_cast<jstring>(GetObject(obj, field, "Ljava/lang/String;")));
}

bool GetBoolean(jobject obj, const char* field) {
  JNIEnv* env = Env();
  jclass cls = env->GetObjectClass(obj);
  jfieldID id = env->GetFieldID(cls, field, "Z");
  // A failed lookup leaves no valid field id, so the method returns before using it.
  if (CheckNoException(field)) return false;
  return env->GetBooleanField(obj, id) == JNI_TRUE;
}

std::vector<jint> GetInts(jobject obj, const char* field, bool* is_null) {
  auto a = static_cast<jintArray>(GetObject(obj, field, "[I"));
  if (is_null) *is_null = a == nullptr;
  if (a == nullptr) return {};
  JNIEnv* env = Env();
  std::vector<jint> out(static_cast<size_t>(env->GetArrayLength(a)));
  // Skipped for an empty array, where data() may be null.
  if (!out.empty()) env->GetIntArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
  CheckNoException(field);
  return out;
}

ReaderKit ReaderKit::Find() {
  ReaderKit k;
  k.base_ = KitControl::Find("libqvfpdd.so", "qvfpdd_ctl_");
  EXPECT_TRUE(k.base_.ok()) << k.base_.error();
  // RTLD_NOLOAD only finds a copy that is already loaded and never brings one in. The handle still
  // counts as a reference: without the dlclose below, the library would stay loaded after Exit and
  // ReaderLibraryLoaded would keep answering true.
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return k;
  k.configure_ = reinterpret_cast<int (*)(const char*)>(dlsym(h, "qvfpdd_ctl_configure"));
  k.set_device_record_ = reinterpret_cast<int (*)(int, const void*, uint32_t)>(dlsym(h, "qvfpdd_ctl_set_device_record"));
  k.set_capabilities_record_ =
      reinterpret_cast<int (*)(int, const void*, uint32_t)>(dlsym(h, "qvfpdd_ctl_set_capabilities_record"));
  k.place_finger_ = reinterpret_cast<int (*)(int, uint32_t)>(dlsym(h, "qvfpdd_ctl_place_finger"));
  k.wait_for_captures_ = reinterpret_cast<int (*)(int, int)>(dlsym(h, "qvfpdd_ctl_wait_for_captures"));
  dlclose(h);  // the module's reference keeps it loaded
  // Covers the generic part and configure_ only; the other pointers are checked where they are
  // used.
  EXPECT_TRUE(k.ok());
  return k;
}

void ReaderKit::Configure(const std::string& text) const {
  // A fatal assertion returns from this function alone: the null pointer is not called, but the
  // calling test goes on.
  ASSERT_TRUE(configure_);
  EXPECT_EQ(configure_(text.c_str()), 0) << text;
}
void ReaderKit::SetDeviceRecord(int reader, const void* record, uint32_t length) const {
  ASSERT_TRUE(set_device_record_);
  EXPECT_EQ(set_device_record_(reader, record, length), 0);
}
void ReaderKit::SetCapabilitiesRecord(int reader, const void* record, uint32_t length) const {
  ASSERT_TRUE(set_capabilities_record_);
  EXPECT_EQ(set_capabilities_record_(reader, record, length), 0);
}
void ReaderKit::PlaceFinger(int reader, uint32_t impression) const {
  ASSERT_TRUE(place_finger_);
  EXPECT_EQ(place_finger_(reader, impression), 0);
}
int ReaderKit::WaitForCaptures(int reader, int count) const {
  // ASSERT macros cannot be used in a function that returns a value, so a missing entry point is
  // reported as -1, which no expected count equals.
  return wait_for_captures_ ? wait_for_captures_(reader, count) : -1;
}

bool ReaderLibraryLoaded() {
  // The probe takes a reference of its own and must give it back, or asking the question would
  // keep the library loaded.
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// The order matters, since the control functions address readers by index and tests use 0 for
// Reader A. In a Java int, Reader B's 0x80000000 reads as -2147483648 and 0xFFFFFFFF as -1. The
// text ends with a newline, so a test can append a further section.
const char kTwoReaders[] =
    "[reader]\n"
    "name = Reader A\n"
    "vendor = Vendor A\n"
    "product = Product A\n"
    "serial = SER-A\n"
    "vendor_id = 0xFFFE\n"
    "product_id = 0x8001\n"
    "hardware = 1.2.3\n"
    "firmware = 4.5.6\n"
    "revision = 0x0789\n"
    "code_1444 = 1444\n"
    "code_1448 = 1448\n"
    "can_capture = 1\n"
    "can_stream = 1\n"
    "indicator_type = 1\n"
    "resolutions = 500\n"
    "width = 64\n"
    "height = 80\n"
    "finger = wait\n"
    "[reader]\n"
    "name = Reader B\n"
    "vendor = Vendor B\n"
    "product = Product B\n"
    "serial = SER-B\n"
    "vendor_id = 0x0001\n"
    "product_id = 0x0002\n"
    "code_1444 = 0x80000000\n"
    "code_1448 = 7\n"
    "can_capture = 2\n"
    "can_stream = 1\n"
    "has_calibration = 1\n"
    "piv_compliant = 1\n"
    "indicator_type = 0xFFFFFFFF\n"
    "resolutions = 500, 1000, 250\n"
    "vendor_data = 0102030405060708\n"
    "width = 40\n"
    "height = 48\n"
    "finger_seed = 9\n";

jlong InitAndOpen(const ReaderKit** kit, const char* name) {
  // The caller's pointer stays valid after the return, but all callers share this one object, and
  // the next call replaces its contents.
  static ReaderKit k;
  EXPECT_EQ(Init(), kOk);
  // Looked up afresh each time, because Init may have reloaded the library and left the old
  // function pointers dangling. The readers must be configured before Open can find one by name.
  k = ReaderKit::Find();
  k.Configure(kTwoReaders);
  k.base().Reset();
  *kit = &k;
  // Failures here are not fatal, so if Open writes nothing the caller gets handle 0.
  jobject holder = NewLongHolder(0);
  EXPECT_EQ(Open(name, 0, holder), kOk);
  return GetLong(holder, "value");
}

int ComThreadCount() { return t_com; }
// The totals are read separately, so comparing them makes sense only once the threads making COM
// calls have finished.
long ComInits() { return g_com_inits.load(); }
long ComUninits() { return g_com_uninits.load(); }

std::string TempDir() {
  // A new directory of this process's own, gone when it exits: a directory named after the
  // process id would be met again by a later process with the same id, with whatever a case
  // left in it (a planted pipe there hangs the next reader of the trace file). The path is
  // kept where no destructor reaches it, since the removal runs after static destructors.
  static const std::string* dir = [] {
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base += '/';
    std::string templ = base + "qv_reader_XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
    if (!mkdtemp(&templ[0])) {
      ADD_FAILURE() << "cannot make a directory under " << base;
      // The fallback is a shared directory, so it returns before the removal at exit is
      // registered.
      return static_cast<const std::string*>(new std::string(base));
    }
    // Static, so that the exit handler, which cannot capture anything, can still reach it.
    static const std::string* made = new std::string(templ);
    std::atexit([] {
      // With an error code remove_all reports file errors instead of throwing; an exception
      // leaving an exit handler would terminate the process.
      std::error_code ignored;
      std::filesystem::remove_all(*made, ignored);
    });
    return made;
  }();
  return *dir;
}

void StartCallLog() {
  const std::string path = TempDir() + "/calls.log";
  // Creates the file or empties it, so lines from an earlier case are gone and a library that logs
  // nothing gives an empty list.
  std::ofstream(path, std::ios::trunc).close();
  setenv("QVFPDD_CALL_LOG", path.c_str(), 1);
}

std::vector<std::string> CallLog() {
  // Reads the whole file from the start on each call and consumes nothing; a file that does not
  // exist gives no lines.
  std::ifstream in(TempDir() + "/calls.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace readertest

// C linkage and default visibility let the module find the hook by its plain name. It has to run
// on the thread making the COM call, since it changes that thread's balance.
extern "C" __attribute__((visibility("default"))) void qv_test_com_call(int initialise) {
  using namespace readertest;
  if (initialise) {
    ++t_com;
    ++g_com_inits;
  } else {
    // The balance drops below zero on a thread that undoes more than it initialised, which exposes
    // unpaired calls.
    --t_com;
    ++g_com_uninits;
  }
}
