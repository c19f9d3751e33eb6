/*
 * Supplies the hardening suites with sample data, Java objects and fault hooks. GetSamples builds
 * its inputs once by calling the qvmx functions directly, and some samples are derived from
 * earlier ones, so the order inside MakeSamples matters. ReaderKit and InitAndOpenReader reach the
 * reader library by name, once the module under test has loaded it. WatchPins swaps entries of the
 * JVM's function table for wrappers that count pins and can fail one chosen call. The wrappers
 * share three atomics and forward to g_jni, the table as it was before the swap.
 */
#include "badinput_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jvmti.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "kit/qvmx_api.h"
#include "fingersynth.h"
#include "qvfid_image.h"

using namespace qvtest;

namespace hardening {

const char kObjectSig[] = "Ljava/lang/Object;";

// The size 29 is written out again in the header and in LibraryCalls, so a new name means changing
// all three. With too few names the remaining entries would be null and go to CallCount as such.
const char* const kQvmxFunctions[29] = {
    "qvmx_get_fid_record_params", "qvmx_get_fmd_record_params", "qvmx_get_fid_view_offset",
    "qvmx_get_fmd_view_offset",   "qvmx_get_fid_view_params",   "qvmx_get_fmd_view_params",
    "qvmx_select_engine",         "qvmx_create_fmd_from_raw",   "qvmx_create_fmd_from_fid",
    "qvmx_compare",               "qvmx_identify",              "qvmx_fmd_convert",
    "qvmx_qv_fid_convert",        "qvmx_raw_convert",           "qvmx_start_enrollment",
    "qvmx_add_to_enrollment",     "qvmx_create_enrollment_fmd", "qvmx_finish_enrollment",
    "qvmx_start_compression",     "qvmx_finish_compression",    "qvmx_set_wsq_bitrate",
    "qvmx_set_wsq_size",          "qvmx_compress_fid",          "qvmx_expand_fid",
    "qvmx_compress_raw",          "qvmx_expand_raw",            "qvmx_get_processed_data",
    "qvmx_quality_nfiq_from_fid", "qvmx_quality_nfiq_from_raw",
};

// The size 21 is repeated in the header, in LibraryCalls and in the capacity rows of the
// QvfpddQueryDevices table.
const char* const kQvfpddFunctions[21] = {
    "qvfpdd_version",        "qvfpdd_init",          "qvfpdd_exit",
    "qvfpdd_query_devices",  "qvfpdd_open",          "qvfpdd_open_ext",
    "qvfpdd_close",          "qvfpdd_get_device_status", "qvfpdd_get_device_capabilities",
    "qvfpdd_capture",        "qvfpdd_capture_async", "qvfpdd_cancel",
    "qvfpdd_start_stream",   "qvfpdd_stop_stream",   "qvfpdd_get_stream_image",
    "qvfpdd_reset",          "qvfpdd_calibrate",     "qvfpdd_led_config",
    "qvfpdd_led_ctrl",       "qvfpdd_set_parameter", "qvfpdd_get_parameter",
};

// The pointer carries no length: count must not exceed the number of names behind it.
int TotalCalls(const KitControl& kit, const char* const* names, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += kit.CallCount(names[i]);
  return total;
}

namespace {

// The two-call protocol against the stand-in, for making samples.
template <typename Call>
Bytes Fetch(Call&& call, const char* what) {
  // The first call offers no buffer and a size of 0, so it must answer kMoreData and leave the
  // needed length in size.
  uint32_t size = 0;
  int32_t st = call(nullptr, &size);
  EXPECT_EQ(st, kMoreData) << what;
  Bytes out(size);
  st = call(out.data(), &size);
  EXPECT_EQ(st, kOk) << what;
  // The second call may write less than it announced, so the result is cut to the size it
  // reported. On failure it is empty, not a block of zeros.
  out.resize(st == kOk ? size : 0);
  return out;
}

// Unlike Fetch, this makes a single call with a fixed room of 1562 bytes: size goes in as the
// capacity and comes back as the template's length.
Bytes Template(const Bytes& raw, uint32_t w, uint32_t h, uint32_t format) {
  Bytes buffer(1562);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  // raw is const, and the copy gives a writable pointer to pass.
  Bytes pixels = raw;
  const int32_t st = qvmx_create_fmd_from_raw(pixels.data(), static_cast<uint32_t>(pixels.size()), w, h, 500, 1, 0,
                                              format, buffer.data(), &size);
  EXPECT_EQ(st, kOk) << "sample template";
  buffer.resize(st == kOk ? size : 0);
  return buffer;
}

Bytes Record(const Bytes& raw, uint32_t w, uint32_t h, uint32_t format, uint32_t compression) {
  return Fetch(
      [&](uint8_t* b, uint32_t* s) {
        return qvmx_raw_convert(raw.data(), static_cast<uint32_t>(raw.size()), w, h, 500, 1, 0, format, compression,
                                0, b, s);
      },
      "sample image record");
}

Samples MakeSamples() {
  Samples s;
  // 160 x 192 makes 30720 pixels for each raw image, the number behind the rows that pass an image
  // one byte short.
  s.width = 160;
  s.height = 192;
  s.raw = fingersynth::Generate(7, 0, s.width, s.height, fingersynth::Options::Reference());
  // Only the first argument differs from the call above, so both images have the same dimensions
  // and their templates can be compared.
  s.raw_other = fingersynth::Generate(8, 0, s.width, s.height, fingersynth::Options::Reference());
  s.fmd378 = Template(s.raw, s.width, s.height, kAnsi378);
  // Converts the template made just above, so fmd378 must already be filled.
  s.fmd_iso = Fetch(
      [&](uint8_t* b, uint32_t* sz) {
        return qvmx_fmd_convert(kAnsi378, s.fmd378.data(), static_cast<uint32_t>(s.fmd378.size()), kIso19794_2, b,
                                sz);
      },
      "sample ISO template");
  s.fmd378_other = Template(s.raw_other, s.width, s.height, kAnsi378);
  s.fid381 = Record(s.raw, s.width, s.height, kAnsi381, 0);
  s.fid_iso = Record(s.raw, s.width, s.height, kIso19794_4, 0);
  // Compression code 0xF1: the stand-in's own lossless coder.
  s.fid381_coded = Record(s.raw, s.width, s.height, kAnsi381, 0xF1);
  s.qvfid = qvconst::QvFidImage(s.width, s.height, 500, 1, s.raw);
  // The compressed bytes stay inside the library until qvmx_get_processed_data fetches them, so no
  // other call that produces such data may come between these two.
  EXPECT_EQ(qvmx_compress_raw(s.raw.data(), static_cast<uint32_t>(s.raw.size()), s.width, s.height, 500, 1, 0), kOk);
  s.raw_coded = Fetch([](uint8_t* b, uint32_t* sz) { return qvmx_get_processed_data(b, sz); }, "sample coded raw");
  return s;
}

// Returns null when the class or the method is absent. A failed GetStaticMethodID leaves an
// exception pending, which is why CheckNoException runs even when nothing was called.
jobject CallStaticObject(const char* cls, const char* method, const char* sig, jint arg) {
  JNIEnv* env = Env();
  jclass c = FindClass(cls);
  if (!c) return nullptr;
  jmethodID m = env->GetStaticMethodID(c, method, sig);
  jobject out = m ? env->CallStaticObjectMethod(c, m, arg) : nullptr;
  CheckNoException(method);
  env->DeleteLocalRef(c);
  return out;
}

}  // namespace

const Samples& GetSamples() {
  // Built on the first call, so a failed expectation while making samples is reported in whichever
  // test asks for them first.
  static const Samples samples = MakeSamples();
  return samples;
}

std::string Snapshot(jobject obj) {
  JNIEnv* env = Env();
  jclass c = FindClass("com/quenvora/kovirel/hardening/Snapshot");
  if (!c) return "<no Snapshot class>";
  jmethodID of = env->GetStaticMethodID(c, "of", "(Ljava/lang/Object;)Ljava/lang/String;");
  // This marker text remains the result when the method is missing, throws, returns null or its
  // characters cannot be had.
  std::string out = "<no Snapshot.of>";
  if (of) {
    auto s = static_cast<jstring>(env->CallStaticObjectMethod(c, of, obj));
    if (!CheckNoException("Snapshot.of") && s) {
      // Once WatchPins has run, this goes through WatchedGetUtf like any other call: it is
      // counted, it can be the one chosen to fail, and the release below brings the pin count
      // back.
      const char* chars = env->GetStringUTFChars(s, nullptr);
      if (chars) {
        out = chars;
        env->ReleaseStringUTFChars(s, chars);
      }
      env->DeleteLocalRef(s);
    }
  } else {
    CheckNoException("Snapshot.of");
  }
  env->DeleteLocalRef(c);
  return out;
}

jobject NewMistyped() { return NewObject("com/quenvora/kovirel/hardening/Mistyped", "()V"); }
jobject NewCapabilities() { return NewObject("com/quenvora/kovirel/Capabilities", "()V"); }
jobject NewReaderStatus() { return NewObject("com/quenvora/kovirel/ReaderStatus", "()V"); }
jobject NewParameter() { return NewObject("com/quenvora/kovirel/Parameter", "()V"); }

jobjectArray NewDescriptions(int n) {
  return static_cast<jobjectArray>(CallStaticObject("com/quenvora/kovirel/Reader$Description", "array",
                                                    "(I)[Lcom/quenvora/kovirel/Reader$Description;", n));
}

jobjectArray NewIntHolders(int n, jint value) {
  jobjectArray a = NewObjectArray("com/quenvora/kovirel/IntHolder", n);
  for (int i = 0; i < n; ++i) {
    jobject h = NewIntHolder(value);
    SetElement(a, i, h);
    // The array keeps each holder alive, so dropping the local reference here keeps a large n from
    // filling the local reference table.
    Env()->DeleteLocalRef(h);
  }
  return a;
}

jstring NewString(const char* s) {
  jstring out = Env()->NewStringUTF(s);
  CheckNoException("NewStringUTF");
  return out;
}

// Reads UTF-16 units rather than modified UTF-8, so an unpaired surrogate comes back as it is. An
// empty string gives an empty result, distinct from the marker for null.
std::u16string StringField(jobject obj, const char* field) {
  auto s = static_cast<jstring>(GetObject(obj, field, "Ljava/lang/String;"));
  if (!s) return u"<null>";
  JNIEnv* env = Env();
  const jsize n = env->GetStringLength(s);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n) env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(&out[0]));
  CheckNoException("GetStringRegion");
  env->DeleteLocalRef(s);
  return out;
}

jint CallNative(const char* cls, const char* method, const char* sig, const std::vector<jvalue>& args) {
  std::vector<jvalue> a = args;
  // JNI reads only as many values as the signature names, so the extra entry is ignored; it keeps
  // data() non-null for "()I".
  a.push_back(J(nullptr));  // never an empty array
  return CallStaticIntA(cls, method, sig, a.data());
}

// Nothing is cached: the library may be loaded after an earlier lookup failed. The pointers found
// are valid only while it stays loaded.
ReaderKit ReaderKit::Find() {
  ReaderKit k;
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so looking for it
  // never loads it.
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (!h) return k;
  k.base = KitControl::Find("libqvfpdd.so", "qvfpdd_ctl_");
  // A missing symbol gives null. Without configure_ the kit is not ok(); without
  // set_device_record_ it still is, and SetDeviceRecord answers -1.
  k.configure_ = reinterpret_cast<int (*)(const char*)>(dlsym(h, "qvfpdd_ctl_configure"));
  k.set_device_record_ =
      reinterpret_cast<int (*)(int, const void*, uint32_t)>(dlsym(h, "qvfpdd_ctl_set_device_record"));
  dlclose(h);  // the module's reference keeps the library loaded
  return k;
}

int ReaderKit::Configure(const std::string& text) const { return configure_ ? configure_(text.c_str()) : -1; }

int ReaderKit::SetDeviceRecord(int reader, const void* record, uint32_t length) const {
  return set_device_record_ ? set_device_record_(reader, record, length) : -1;
}

bool ReaderLibraryLoaded() {
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  // A successful lookup adds a reference. Without this close the probe itself would keep the
  // library in memory.
  dlclose(h);
  return true;
}

// Only Reader 1 has calibration, streaming and vendor data, and it is the one InitAndOpenReader
// opens. The table's open and close entries use Reader 2.
const char kReaders[] =
    "[reader]\n"
    "name = Reader 1\n"
    "vendor = Vendor 1\n"
    "product = Product 1\n"
    "serial = S-1\n"
    "can_capture = 1\n"
    "has_calibration = 1\n"
    "can_stream = 1\n"
    "resolutions = 500, 1000\n"
    "vendor_data = 0102030405060708\n"
    "width = 32\n"
    "height = 32\n"
    "finger = present\n"
    "[reader]\n"
    "name = Reader 2\n"
    "vendor = Vendor 2\n"
    "product = Product 2\n"
    "serial = S-2\n"
    "can_capture = 1\n"
    "resolutions = 500\n"
    "width = 32\n"
    "height = 32\n"
    "finger = present\n";

// The order is fixed: the init loads the library, only then can Find see it, and the readers must
// be configured before one is opened by name. Other failed steps are recorded and the function
// goes on; only a missing kit ends it early.
jlong InitAndOpenReader() {
  const jint init = CallNative(kQvfpdd, "QvfpddInit", "()I", {});
  EXPECT_EQ(init, kOk) << "QvfpddInit";
  ReaderKit kit = ReaderKit::Find();
  EXPECT_TRUE(kit.ok()) << "the reader stand-in is not loaded";
  if (!kit.ok()) return 0;
  EXPECT_EQ(kit.Configure(kReaders), 0);
  jobject holder = NewLongHolder(0);
  const jint open = CallNative(kQvfpdd, "QvfpddOpen", "(Ljava/lang/String;ILjava/lang/Object;)I",
                               {J(static_cast<jobject>(NewString("Reader 1"))), J(jint(0)), J(holder)});
  EXPECT_EQ(open, kOk) << "QvfpddOpen";
  // Drops the calls recorded during the setup, so a test counts only its own.
  kit.base.Reset();
  return GetLong(holder, "value");
}

namespace {

// A wrapper must call through this copy: going through env would lead back into the wrapper
// itself.
JNINativeInterface_ g_jni;  // the table the JVM had, which the watch calls on
// Atomic because JNI calls may come from several threads. This count is never set back, so a test
// compares it before and after a call.
std::atomic<long> g_pins{0};
std::atomic<long> g_jni_seen{0};
std::atomic<long> g_jni_fail_at{0};

// True when this counted JVM allocation is the one to fail; it then raises what a JVM out of
// memory raises.
bool InjectFailure(JNIEnv* env) {
  // The count goes on past the target, so the failure happens once: with a target of 3, calls 1
  // and 2 pass, 3 fails and 4 passes again.
  const long n = ++g_jni_seen;
  const long at = g_jni_fail_at.load();
  if (at == 0 || n != at) return false;
  // Raised through g_jni, so making the exception does not count as a watched call.
  jclass oom = g_jni.FindClass(env, "java/lang/OutOfMemoryError");
  if (oom) {
    g_jni.ThrowNew(env, oom, "injected by the test");
    g_jni.DeleteLocalRef(env, oom);
  }
  return true;
}

// On an injected failure the JVM's own function is not called, and the caller gets null with the
// exception pending.
jbyteArray JNICALL WatchedNewBytes(JNIEnv* env, jsize n) {
  return InjectFailure(env) ? nullptr : g_jni.NewByteArray(env, n);
}
jintArray JNICALL WatchedNewInts(JNIEnv* env, jsize n) {
  return InjectFailure(env) ? nullptr : g_jni.NewIntArray(env, n);
}
jstring JNICALL WatchedNewStringUtf(JNIEnv* env, const char* s) {
  return InjectFailure(env) ? nullptr : g_jni.NewStringUTF(env, s);
}

jbyte* JNICALL WatchedGetBytes(JNIEnv* env, jbyteArray a, jboolean* copy) {
  if (InjectFailure(env)) return nullptr;
  jbyte* p = g_jni.GetByteArrayElements(env, a, copy);
  // A failed get leaves nothing to release, so only a non-null result counts.
  if (p) ++g_pins;
  return p;
}
void JNICALL WatchedReleaseBytes(JNIEnv* env, jbyteArray a, jbyte* p, jint mode) {
  // JNI_COMMIT copies the data back but keeps the buffer. Get, commit, then release with mode 0
  // therefore counts 1, 1, 0.
  if (mode != JNI_COMMIT) --g_pins;
  g_jni.ReleaseByteArrayElements(env, a, p, mode);
}
jint* JNICALL WatchedGetInts(JNIEnv* env, jintArray a, jboolean* copy) {
  if (InjectFailure(env)) return nullptr;
  jint* p = g_jni.GetIntArrayElements(env, a, copy);
  if (p) ++g_pins;
  return p;
}
void JNICALL WatchedReleaseInts(JNIEnv* env, jintArray a, jint* p, jint mode) {
  if (mode != JNI_COMMIT) --g_pins;
  g_jni.ReleaseIntArrayElements(env, a, p, mode);
}
const char* JNICALL WatchedGetUtf(JNIEnv* env, jstring s, jboolean* copy) {
  if (InjectFailure(env)) return nullptr;
  const char* p = g_jni.GetStringUTFChars(env, s, copy);
  if (p) ++g_pins;
  return p;
}
void JNICALL WatchedReleaseUtf(JNIEnv* env, jstring s, const char* p) {
  --g_pins;
  g_jni.ReleaseStringUTFChars(env, s, p);
}
void* JNICALL WatchedGetCritical(JNIEnv* env, jarray a, jboolean* copy) {
  // The exception is raised before the array is pinned, since other JNI calls are not allowed
  // between a critical get and its release.
  if (InjectFailure(env)) return nullptr;
  void* p = g_jni.GetPrimitiveArrayCritical(env, a, copy);
  if (p) ++g_pins;
  return p;
}
void JNICALL WatchedReleaseCritical(JNIEnv* env, jarray a, void* p, jint mode) {
  if (mode != JNI_COMMIT) --g_pins;
  g_jni.ReleasePrimitiveArrayCritical(env, a, p, mode);
}

bool InstallPinWatch() {
  jvmtiEnv* jvmti = nullptr;
  if (!Vm() || Vm()->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || !jvmti) return false;
  jniNativeInterface* table = nullptr;
  if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE || !table) return false;
  // The copy must be taken before the entries below are replaced; afterwards g_jni would hold the
  // wrappers and each would call itself without end.
  g_jni = *table;
  table->GetByteArrayElements = WatchedGetBytes;
  table->ReleaseByteArrayElements = WatchedReleaseBytes;
  table->GetIntArrayElements = WatchedGetInts;
  table->ReleaseIntArrayElements = WatchedReleaseInts;
  table->GetStringUTFChars = WatchedGetUtf;
  table->ReleaseStringUTFChars = WatchedReleaseUtf;
  table->GetPrimitiveArrayCritical = WatchedGetCritical;
  table->NewByteArray = WatchedNewBytes;
  table->NewIntArray = WatchedNewInts;
  table->NewStringUTF = WatchedNewStringUtf;
  table->ReleasePrimitiveArrayCritical = WatchedReleaseCritical;
  const bool ok = jvmti->SetJNIFunctionTable(table) == JVMTI_ERROR_NONE;
  // JVMTI allocated this table for the caller and copies it when setting it, so it is freed
  // whether or not the swap worked.
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
  return ok;
}

}  // namespace

bool WatchPins() {
  // A second installation would save the wrappers as the original table. The static prevents that,
  // and also keeps a first failure as the lasting answer.
  static const bool installed = InstallPinWatch();
  return installed;
}

long OutstandingPins() { return g_pins.load(); }

void FailJniAllocation(long n) {
  // Disarmed before the counter is cleared, so a call on another thread in between cannot meet the
  // old target.
  g_jni_fail_at.store(0);
  g_jni_seen.store(0);
  g_jni_fail_at.store(n);
}

long JniAllocationsSeen() { return g_jni_seen.load(); }

size_t HeapInUse() {
  // Large blocks that malloc maps separately appear only in hblkhd, hence the sum. The fields of
  // mallinfo2 are size_t and do not wrap at 2 GiB as the int fields of mallinfo do.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace hardening
