// libqvbench_bare.so: the baselines the module is measured against, natives of
// com.quenvora.kovirel.bench.Bare. Each makes the same library call as a module native,
// straight through a function pointer, in two forms:
//   ...Call     the call alone: no tracing, no holder look-ups, no marshalling;
//   ...Lookups  the call with the look-ups and writes the module must make on every call
//               (GetObjectClass + GetFieldID per store, the record allocated, byte arrays
//               made and stored), and nothing more: no argument
//               checks, no trace scope, no status mapping.
// The difference between the two is the floor the design sets; the module's ratio to the
// second is what it adds on top.
//
// Also here: the benchmark's hooks into the lean reader library, the native heap in use
// (mallinfo2), and JNI counters through JVMTI (a counting JNI function table and the JVM's
// own count of JNI global references) for the memory run.
#include <dlfcn.h>
#include <jni.h>
#include <jvmti.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "kit/qvmx_api.h"
#include "fingersynth.h"
#include "pal/pal.h"
#include "com_quenvora_kovirel_bench_Bare.h"
#include "kit/qvfpdd_api.h"

namespace {

struct Reader {
  qvfpdd_get_device_status_fn status;
  qvfpdd_get_parameter_fn get_parameter;
  qvfpdd_reset_fn reset;
  qvfpdd_capture_fn capture;
  qvfpdd_get_stream_image_fn stream_image;
  void (*configure)(uint32_t);
  int (*set_image)(const uint8_t*, uint32_t);
} g_reader;

// ---- the steps the module's helpers take, written out bare --------------------------------

inline void SetHolder(JNIEnv* env, jobject holder, jint value) {
  jclass cls = env->GetObjectClass(holder);
  env->SetIntField(holder, env->GetFieldID(cls, "value", "I"), value);
}

inline void SetBoolean(JNIEnv* env, jobject obj, const char* name, bool value) {
  jclass cls = env->GetObjectClass(obj);
  env->SetBooleanField(obj, env->GetFieldID(cls, name, "Z"), value ? JNI_TRUE : JNI_FALSE);
}

// A byte-array field's store: class, new array, elements copied in and released with mode 0,
// field looked up, stored, local reference deleted.
inline void SetBytes(JNIEnv* env, jobject target, const char* field, const void* bytes, jint count) {
  jclass cls = env->GetObjectClass(target);
  jbyteArray array = env->NewByteArray(count);
  jbyte* elems = env->GetByteArrayElements(array, nullptr);
  memcpy(elems, bytes, static_cast<size_t>(count));
  env->ReleaseByteArrayElements(array, elems, 0);
  env->SetObjectField(target, env->GetFieldID(cls, field, "[B"), array);
  env->DeleteLocalRef(array);
}

void StoreInts(JNIEnv* env, jobject obj, const char* const* names, const uint32_t* values, int n) {
  jclass cls = env->GetObjectClass(obj);
  for (int i = 0; i < n; ++i) env->SetIntField(obj, env->GetFieldID(cls, names[i], "I"), static_cast<jint>(values[i]));
  env->DeleteLocalRef(cls);
}

// The image object's fill: the record copied into m_data, its header values and its views,
// decoded by the processing library (the same calls the module's filler makes).
void FillImage(JNIEnv* env, jobject image, jint format, const uint8_t* record, uint32_t length) {
  static const char* const kHeader[] = {"cbeff_id",        "capture_device_id", "acquisition_level", "scale_units",
                                        "scan_resolution", "image_resolution",  "bpp",               "compression"};
  static const char* const kView[] = {"m_offset", "m_length",    "m_image_offset",  "finger_position", "view_cnt",
                                      "view_number", "quality", "impression_type", "height",          "width"};
  qvmx_fid_record_params rp;
  memset(&rp, 0, sizeof rp);
  qvmx_get_fid_record_params(static_cast<uint32_t>(format), record, &rp);
  SetBytes(env, image, "m_data", record, static_cast<jint>(length));
  const uint32_t header[] = {rp.cbeff_id,        rp.capture_device_id, rp.acquisition_level, rp.scale_units,
                             rp.scan_resolution, rp.image_resolution,  rp.bpp,               rp.compression};
  StoreInts(env, image, kHeader, header, 8);
  jclass cls = env->GetObjectClass(image);
  jobjectArray views = static_cast<jobjectArray>(
      env->GetObjectField(image, env->GetFieldID(cls, "m_views", "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;")));
  const uint32_t slots = static_cast<uint32_t>(env->GetArrayLength(views));
  for (uint32_t i = 0; i < slots && i < rp.view_count; ++i) {
    const uint32_t offset = qvmx_get_fid_view_offset(static_cast<uint32_t>(format), record, i);
    qvmx_fid_view_params vp;
    memset(&vp, 0, sizeof vp);
    qvmx_get_fid_view_params(record + offset, &vp);
    const uint32_t values[] = {offset,         vp.length,  static_cast<uint32_t>(vp.image - record),
                               vp.finger_position, vp.view_cnt, vp.view_number, vp.quality, vp.impression_type,
                               vp.height,      vp.width};
    jobject view = env->GetObjectArrayElement(views, static_cast<jsize>(i));
    StoreInts(env, view, kView, values, 10);
    env->DeleteLocalRef(view);
  }
  env->DeleteLocalRef(views);
}

// A capture or stream image with the module's steps: records prepared once, a buffer per
// call of the library, the size asked for again on 0x05BA000D, the crossed holders, the
// image object filled.
template <typename Call>
jint CaptureSteps(JNIEnv* env, jint buffer_size, jint format, jint s1, jint s2, jobject r1, jobject r2,
                  jobject image, bool null_when_empty, Call&& call) {
  qvfpdd_capture_settings settings = {sizeof settings, static_cast<uint32_t>(format), static_cast<uint32_t>(s1),
                                      static_cast<uint32_t>(s2)};
  qvfpdd_capture_result result;
  memset(&result, 0, sizeof result);
  result.size = sizeof result;
  uint32_t size = static_cast<uint32_t>(buffer_size);
  uint8_t* buffer;
  int32_t status;
  for (;;) {
    buffer = (null_when_empty && size == 0) ? nullptr : static_cast<uint8_t*>(malloc(size ? size : 1));
    status = call(&settings, &result, &size, buffer);
    if (status != QVFPDD_MORE_DATA) break;
    free(buffer);
  }
  if (status == 0) {
    SetHolder(env, r1, static_cast<jint>(result.word_12));
    SetHolder(env, r2, static_cast<jint>(result.word_8));
    if (result.image_delivered && size != 0 && buffer) FillImage(env, image, format, buffer, size);
  }
  free(buffer);
  return status;
}

uint32_t ParameterSize(jint id) { return qvfpdd_parameter_size(static_cast<uint32_t>(id)); }

// ---- JNI counters for the memory run ------------------------------------------------------

jvmtiEnv* g_jvmti = nullptr;
jniNativeInterface* g_original = nullptr;
std::atomic<long> g_counts[6];
enum { kNewGlobal, kDeleteGlobal, kNewWeak, kDeleteWeak, kGetObjectClass, kGetFieldID };

jobject JNICALL CountNewGlobalRef(JNIEnv* env, jobject o) {
  g_counts[kNewGlobal]++;
  return g_original->NewGlobalRef(env, o);
}
void JNICALL CountDeleteGlobalRef(JNIEnv* env, jobject o) {
  g_counts[kDeleteGlobal]++;
  g_original->DeleteGlobalRef(env, o);
}
jweak JNICALL CountNewWeakGlobalRef(JNIEnv* env, jobject o) {
  g_counts[kNewWeak]++;
  return g_original->NewWeakGlobalRef(env, o);
}
void JNICALL CountDeleteWeakGlobalRef(JNIEnv* env, jweak o) {
  g_counts[kDeleteWeak]++;
  g_original->DeleteWeakGlobalRef(env, o);
}
jclass JNICALL CountGetObjectClass(JNIEnv* env, jobject o) {
  g_counts[kGetObjectClass]++;
  return g_original->GetObjectClass(env, o);
}
jfieldID JNICALL CountGetFieldID(JNIEnv* env, jclass c, const char* name, const char* sig) {
  g_counts[kGetFieldID]++;
  return g_original->GetFieldID(env, c, name, sig);
}

jint JNICALL CountGlobalRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong, jlong, jlong, jlong*,
                             jlong*, jint, void* user) {
  if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++*static_cast<long*>(user);
  return 0;  // roots only: visit nothing further
}

jvmtiEnv* Jvmti(JNIEnv* env) {
  if (g_jvmti) return g_jvmti;
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) return nullptr;
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) return nullptr;
  jvmtiCapabilities caps;
  memset(&caps, 0, sizeof caps);
  caps.can_tag_objects = 1;
  if (jvmti->AddCapabilities(&caps) != JVMTI_ERROR_NONE) return nullptr;
  g_jvmti = jvmti;
  return g_jvmti;
}

}  // namespace

extern "C" {

// ---- set-up ---------------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_bind(JNIEnv*, jclass) {
  // The reader library the module has loaded (by its plain name), not a second copy.
  void* lib = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return -1;
  g_reader.status = reinterpret_cast<qvfpdd_get_device_status_fn>(dlsym(lib, "qvfpdd_get_device_status"));
  g_reader.get_parameter = reinterpret_cast<qvfpdd_get_parameter_fn>(dlsym(lib, "qvfpdd_get_parameter"));
  g_reader.reset = reinterpret_cast<qvfpdd_reset_fn>(dlsym(lib, "qvfpdd_reset"));
  g_reader.capture = reinterpret_cast<qvfpdd_capture_fn>(dlsym(lib, "qvfpdd_capture"));
  g_reader.stream_image = reinterpret_cast<qvfpdd_get_stream_image_fn>(dlsym(lib, "qvfpdd_get_stream_image"));
  g_reader.configure = reinterpret_cast<void (*)(uint32_t)>(dlsym(lib, "qvbench_reader_configure"));
  g_reader.set_image = reinterpret_cast<int (*)(const uint8_t*, uint32_t)>(dlsym(lib, "qvbench_reader_set_image"));
  dlclose(lib);  // the module still holds it
  const bool all = g_reader.status && g_reader.get_parameter && g_reader.reset && g_reader.capture &&
                   g_reader.stream_image && g_reader.configure && g_reader.set_image;
  return all ? 0 : -2;
}

JNIEXPORT void JNICALL Java_com_quenvora_kovirel_bench_Bare_configureReader(JNIEnv*, jclass, jint status_size) {
  g_reader.configure(static_cast<uint32_t>(status_size));
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_setReaderImage(JNIEnv* env, jclass, jbyteArray record) {
  jbyte* bytes = env->GetByteArrayElements(record, nullptr);
  int rc = g_reader.set_image(reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(env->GetArrayLength(record)));
  env->ReleaseByteArrayElements(record, bytes, JNI_ABORT);
  return rc;
}

// Forgets the processing stand-in's call records (it keeps one per call, for its tests).
JNIEXPORT void JNICALL Java_com_quenvora_kovirel_bench_Bare_resetProcessingRecords(JNIEnv*, jclass) {
  void* lib = dlopen("libqvmx.so", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  auto reset = reinterpret_cast<void (*)(void)>(dlsym(lib, "qvmx_ctl_reset"));
  if (reset) reset();
  dlclose(lib);
}

// ---- reader calls ---------------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_statusCall(JNIEnv*, jclass, jlong handle) {
  qvfpdd_status record;
  memset(&record, 0, sizeof record);
  record.size = sizeof record;
  return g_reader.status(static_cast<qvfpdd_handle>(handle), &record);
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_statusLookups(JNIEnv* env, jclass, jlong handle,
                                                                         jobject status_obj, jobject holder) {
  uint32_t size = QVFPDD_STATUS_FIXED;
  uint8_t* record;
  int32_t status;
  for (;;) {
    record = static_cast<uint8_t*>(malloc(size));
    memset(record, 0, size);
    memcpy(record, &size, 4);
    status = g_reader.status(static_cast<qvfpdd_handle>(handle), reinterpret_cast<qvfpdd_status*>(record));
    if (status != QVFPDD_MORE_DATA) break;
    memcpy(&size, record, 4);
    free(record);
  }
  if (status == 0) {
    const auto* rec = reinterpret_cast<const qvfpdd_status*>(record);
    SetHolder(env, holder, static_cast<jint>(rec->reader_status));
    SetBoolean(env, status_obj, "finger_detected", rec->finger_detected != 0);
    if (size > QVFPDD_STATUS_FIXED)
      SetBytes(env, status_obj, "vendor_data", record + 12, static_cast<jint>(size - QVFPDD_STATUS_FIXED));
  }
  free(record);
  return status;
}

// statusLookups with the one look-up more that refusing an unfit status object before the
// library is asked takes: vendor_data's field, also when the record carries no vendor data.
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_statusChecked(JNIEnv* env, jclass cls, jlong handle,
                                                                         jobject status_obj, jobject holder) {
  jclass status_cls = env->GetObjectClass(status_obj);
  if (!env->GetFieldID(status_cls, "vendor_data", "[B")) return -1;
  return Java_com_quenvora_kovirel_bench_Bare_statusLookups(env, cls, handle, status_obj, holder);
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_resetCall(JNIEnv*, jclass, jlong handle) {
  return g_reader.reset(static_cast<qvfpdd_handle>(handle));
}

// The call with the one thing the design adds to every reader native with tracing off: the
// tick-count read of the trace scope's settings refresh.
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_resetTickCall(JNIEnv*, jclass, jlong handle) {
  const DWORD tick = GetTickCount();
  asm volatile("" : : "r"(tick));  // read, and kept
  return g_reader.reset(static_cast<qvfpdd_handle>(handle));
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_parameterCall(JNIEnv*, jclass, jlong handle, jint id) {
  uint8_t buffer[16];
  return g_reader.get_parameter(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id), ParameterSize(id),
                                buffer);
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_parameterLookups(JNIEnv* env, jclass, jlong handle,
                                                                            jint id, jobject target) {
  const uint32_t size = ParameterSize(id);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size));
  int32_t status = g_reader.get_parameter(static_cast<qvfpdd_handle>(handle), static_cast<uint32_t>(id), size, buffer);
  if (status == 0) SetBytes(env, target, "data", buffer, static_cast<jint>(size));
  free(buffer);
  return status;
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_captureLookups(JNIEnv* env, jclass, jlong handle,
                                                                          jint buffer_size, jint format, jint s1,
                                                                          jint s2, jint option, jobject r1, jobject r2,
                                                                          jobject image) {
  return CaptureSteps(env, buffer_size, format, s1, s2, r1, r2, image, false,
                      [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size, uint8_t* b) {
                        return g_reader.capture(static_cast<qvfpdd_handle>(handle), s, static_cast<uint32_t>(option),
                                                r, size, b);
                      });
}

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_streamImageLookups(JNIEnv* env, jclass, jlong handle,
                                                                              jint buffer_size, jint format, jint s1,
                                                                              jint s2, jobject r1, jobject r2,
                                                                              jobject image) {
  return CaptureSteps(env, buffer_size, format, s1, s2, r1, r2, image, true,
                      [&](const qvfpdd_capture_settings* s, qvfpdd_capture_result* r, uint32_t* size, uint8_t* b) {
                        return g_reader.stream_image(static_cast<qvfpdd_handle>(handle), s, r, size, b);
                      });
}

// ---- processing calls -----------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_compareLookups(JNIEnv* env, jclass, jbyteArray fmd1,
                                                                          jint format1, jint view1, jbyteArray fmd2,
                                                                          jint format2, jint view2, jobject result) {
  const jsize len1 = env->GetArrayLength(fmd1);
  jbyte* a = env->GetByteArrayElements(fmd1, nullptr);
  const jsize len2 = env->GetArrayLength(fmd2);
  jbyte* b = env->GetByteArrayElements(fmd2, nullptr);
  uint32_t score = 0;
  int32_t status = qvmx_compare(static_cast<uint32_t>(format1), reinterpret_cast<const uint8_t*>(a),
                                static_cast<uint32_t>(len1), static_cast<uint32_t>(view1),
                                static_cast<uint32_t>(format2), reinterpret_cast<const uint8_t*>(b),
                                static_cast<uint32_t>(len2), static_cast<uint32_t>(view2), &score);
  env->ReleaseByteArrayElements(fmd1, a, JNI_ABORT);
  env->ReleaseByteArrayElements(fmd2, b, JNI_ABORT);
  if (status == 0) SetHolder(env, result, static_cast<jint>(score));
  return status;
}

// A synthetic finger image (8-bit, width x height) from the kit's generator.
JNIEXPORT jbyteArray JNICALL Java_com_quenvora_kovirel_bench_Bare_synthFinger(JNIEnv* env, jclass, jlong finger,
                                                                             jlong impression, jint width,
                                                                             jint height) {
  std::vector<uint8_t> px = fingersynth::Generate(static_cast<uint64_t>(finger), static_cast<uint64_t>(impression),
                                                  static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  jbyteArray out = env->NewByteArray(static_cast<jsize>(px.size()));
  if (out) env->SetByteArrayRegion(out, 0, static_cast<jsize>(px.size()), reinterpret_cast<const jbyte*>(px.data()));
  return out;
}

// ---- memory and references ------------------------------------------------------------

// Bytes the native heap has in use: malloc's arenas and its mmap'ed blocks.
JNIEXPORT jlong JNICALL Java_com_quenvora_kovirel_bench_Bare_heapInUse(JNIEnv*, jclass) {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<jlong>(m.uordblks + m.hblkhd);
}

// Puts a counting JNI function table in place (every thread, from now on); 0 on success.
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_bench_Bare_countJniCalls(JNIEnv* env, jclass) {
  jvmtiEnv* jvmti = Jvmti(env);
  if (!jvmti) return -1;
  if (!g_original && jvmti->GetJNIFunctionTable(&g_original) != JVMTI_ERROR_NONE) return -2;
  jniNativeInterface table = *g_original;
  table.NewGlobalRef = CountNewGlobalRef;
  table.DeleteGlobalRef = CountDeleteGlobalRef;
  table.NewWeakGlobalRef = CountNewWeakGlobalRef;
  table.DeleteWeakGlobalRef = CountDeleteWeakGlobalRef;
  table.GetObjectClass = CountGetObjectClass;
  table.GetFieldID = CountGetFieldID;
  return jvmti->SetJNIFunctionTable(&table) == JVMTI_ERROR_NONE ? 0 : -3;
}

// {NewGlobalRef, DeleteGlobalRef, NewWeakGlobalRef, DeleteWeakGlobalRef, GetObjectClass,
//  GetFieldID} calls counted so far.
JNIEXPORT jlongArray JNICALL Java_com_quenvora_kovirel_bench_Bare_jniCounts(JNIEnv* env, jclass) {
  jlong values[6];
  for (int i = 0; i < 6; ++i) values[i] = g_counts[i].load();
  jlongArray out = env->NewLongArray(6);
  if (out) env->SetLongArrayRegion(out, 0, 6, values);
  return out;
}

// The JNI global references the JVM holds (its heap roots of that kind), or -1.
JNIEXPORT jlong JNICALL Java_com_quenvora_kovirel_bench_Bare_jniGlobalRoots(JNIEnv* env, jclass) {
  jvmtiEnv* jvmti = Jvmti(env);
  if (!jvmti) return -1;
  jvmtiHeapCallbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.heap_reference_callback = CountGlobalRoot;
  long roots = 0;
  if (jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &roots) != JVMTI_ERROR_NONE) return -1;
  return roots;
}

}  // extern "C"
