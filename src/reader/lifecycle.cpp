// Natives of com.quenvora.kovirel.jni.Qvfpdd for the reader library's lifecycle and a
// reader's: SetTracing, QvfpddInit, QvfpddExit, QvfpddOpen, QvfpddClose, and the two
// handle-only controls QvfpddReset and QvfpddCalibrate.
#include <stdint.h>

#include <mutex>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_boundary.h"
#include "bridge/status.h"
#include "com_quenvora_kovirel_jni_Qvfpdd.h"
#include "pal/pal.h"
#include "reader/call_gate.h"
#include "reader/loader.h"
#include "reader/reader_frame.h"
#include "trace/trace.h"

using QVTraceNS::CTraceScope;
using namespace qv;
using namespace qv::reader;

namespace {

// Set by the first QvfpddInit of the process and never cleared: COM is initialised once for
// the library, on that thread. Read and written under LifecycleLock() only.
bool g_com_initialised = false;

// What Init and Exit call for each capture still waiting when they close the gate: the
// library's own cancel, the documented way to end a wait from another thread. Its status
// is of no use: the capture reports how it ended.
void CancelWaitingCapture(uint64_t handle) { Entry<k_cancel>()(static_cast<qvfpdd_handle>(handle)); }

}  // namespace

extern "C" {

// static int SetTracing(boolean enable)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_SetTracing(JNIEnv*, jclass, jboolean) {
  // Tracing follows the registry settings alone.
  return kOk;
}

// static int QvfpddInit()
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddInit(JNIEnv* env, jclass) {
  return RunNative(env, []() -> jint {
    // One Init or Exit at a time; reader calls do not take this lock.
    std::lock_guard<std::mutex> lifecycle(LifecycleLock());
    if (!g_com_initialised) {
      // Its answer is not examined: S_OK and S_FALSE both leave COM initialised on this
      // thread, a thread already in another apartment (RPC_E_CHANGED_MODE) still runs the
      // library there, and nothing of it is reported either way.
      (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      g_com_initialised = true;
    }
    CTraceScope scope("QvfpddInit");
    // A library already loaded is replaced: not under a call still running in it.
    if (Loaded()) CloseGateAndDrain(CancelWaitingCapture);
    if (!LoadQVFPDD()) return kNotLoaded;
    // A failing qvfpdd_init leaves the library loaded. Calls are admitted once it returned.
    const int32_t status = Entry<k_init>()();
    TraceLibraryError(scope, status);
    OpenGate();
    return status;
  });
}

// static int QvfpddExit()
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddExit(JNIEnv*, jclass) {
  // No JNI call: no environment for the boundary to check.
  return RunNative(nullptr, []() -> jint {
    CTraceScope scope("QvfpddExit");
    std::lock_guard<std::mutex> lifecycle(LifecycleLock());
    if (!Loaded()) return kNotLoaded;
    // New calls answer "not loaded" from here on; a capture waiting inside the library is
    // cancelled there, and the library is left only once the calls in flight have left it.
    CloseGateAndDrain(CancelWaitingCapture);
    const int32_t status = Entry<k_exit>()();
    TraceLibraryError(scope, status);
    UnloadQVFPDD();
    return status;
  });
}

// static int QvfpddOpen(String name, int flags, Object handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddOpen(JNIEnv* env, jclass, jstring name, jint flags,
                                                                      jobject handle) {
  return ReaderFrame(env, "QvfpddOpen", [&]() -> jint {
    jfieldID handle_field = FieldOf(env, handle, "value", "J");
    if (handle_field == nullptr || name == nullptr) return kRefused;
    // Every open initialises COM on its thread, also when the open then fails; the close's
    // CoUninitialize pairs with this call, whatever it answered (as at Init).
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    qvfpdd_handle h = 0;
    int32_t status;
    {
      ScopedUtfChars chars(env, name);
      if (!chars.ok()) return chars.status();
      status = Entry<k_open_ext>()(chars.c_str(), static_cast<uint32_t>(flags), &h);
    }
    // Whatever the library left in the handle variable, whatever it answered.
    env->SetLongField(handle, handle_field, static_cast<jlong>(h));
    return status;
  });
}

// static int QvfpddClose(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddClose(JNIEnv*, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddClose", [&]() -> jint {
    const int32_t status = Entry<k_close>()(static_cast<qvfpdd_handle>(handle));
    CoUninitialize();
    return status;
  });
}

// static int QvfpddReset(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddReset(JNIEnv*, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddReset", [&] { return Entry<k_reset>()(static_cast<qvfpdd_handle>(handle)); });
}

// static int QvfpddCalibrate(long handle)
JNIEXPORT jint JNICALL Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddCalibrate(JNIEnv*, jclass, jlong handle) {
  return ReaderCallFrame("QvfpddCalibrate", [&] { return Entry<k_calibrate>()(static_cast<qvfpdd_handle>(handle)); });
}

}  // extern "C"
