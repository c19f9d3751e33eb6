// The frames the Qvfpdd natives run in. Every native but SetTracing, QvfpddInit and
// QvfpddExit opens a trace scope named after its Java method, asks the call gate for
// admission (0x05BA044D at once, no Java argument touched, when the library is not loaded or
// Init or Exit is under way), and holds the admission until its body has left the library.
// No lock is held while the library runs, so a cancel from another thread reaches a capture
// that waits inside it; a call that may wait there names its handle (waits_on), so that Init
// and Exit end its wait through the library's cancel.
#ifndef QV_READER_READER_FRAME_H
#define QV_READER_READER_FRAME_H

#include <jni.h>

#include "bridge/native_boundary.h"
#include "bridge/status.h"
#include "reader/call_gate.h"
#include "reader/loader.h"
#include "trace/trace.h"

namespace qv {
namespace reader {

// The frame of the natives that need no trace call of their own.
// A failing call of a library that explains its failures (qvfpdd_last_error): the text goes
// into the call's scope, when the library's last status is the one the native returns (so a
// refusal of the module's own is never given the library's older text). Admitted calls only.
inline void TraceLibraryError(QVTraceNS::CTraceScope& scope, jint status) {
  if (status == kOk || status == kMoreData || g_last_error == nullptr) return;
  char text[256];
  text[0] = '\0';
  if (g_last_error(text, sizeof text) == status && text[0] != '\0') scope.Message("%s", text);
}

template <typename Body>
jint ReaderFrame(JNIEnv* env, const char* scope_name, Body&& body, CallKind kind = CallKind::kOrdinary,
                 uint64_t waits_on = 0) {
  return RunNative(env, [&]() -> jint {
    QVTraceNS::CTraceScope scope(scope_name);
    ReaderCall call(kind);
    if (!call.admitted()) return kNotLoaded;
    call.WaitsOn(waits_on);
    const jint status = body();
    TraceLibraryError(scope, status);
    return status;
  });
}

// The same frame for natives whose work makes no JNI call at all (the handle-only calls):
// the JVM enters a native with no exception pending and nothing here could raise one, so
// the boundary's exception check, a transition into the JVM that costs more than the rest
// of such a native, is left out.
template <typename Body>
jint ReaderCallFrame(const char* scope_name, Body&& body, CallKind kind = CallKind::kOrdinary) {
  return ReaderFrame(nullptr, scope_name, body, kind);
}

// The frame of the two parameter natives, which hand every outcome to their scope's Error:
// their own refusals with a text, the library's status (0 included) with none. body(&text)
// returns the status and may set the text. Every JNI call these bodies make clears what it
// raises where it is made (the array guard, FieldIn, NewByteArrayFrom; the others cannot
// raise), so no exception can be pending at the end and the boundary's check, a transition
// into the JVM, is left out as for the handle-only calls.
template <typename Body>
jint ParameterFrame(JNIEnv*, const char* scope_name, Body&& body) {
  return RunNative(nullptr, [&]() -> jint {
    QVTraceNS::CTraceScope scope(scope_name);
    ReaderCall call;
    const char* text = "";
    const jint status = call.admitted() ? body(&text) : kNotLoaded;
    if (call.admitted()) TraceLibraryError(scope, status);
    scope.Error(text, status);
    return status;
  });
}

}  // namespace reader
}  // namespace qv

#endif
