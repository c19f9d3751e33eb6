// The one boundary every exported native runs its body in: no C++ exception reaches the
// JVM, and no Java exception stays pending when the native returns.
#ifndef QV_BRIDGE_NATIVE_BOUNDARY_H
#define QV_BRIDGE_NATIVE_BOUNDARY_H

#include <jni.h>

#include <new>

#include "bridge/status.h"

namespace qv {

// Runs body() (returning the status) and returns its status. std::bad_alloc becomes
// kNoMemory; the module's own code throws nothing else, so any other exception is also
// reported as kNoMemory rather than let through. Guards inside body release before the
// boundary clears what JNI raised.
template <typename Body>
jint RunNative(JNIEnv* env, Body&& body) noexcept {
  jint status;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    status = kNoMemory;
  } catch (...) {
    status = kNoMemory;
  }
  if (env && env->ExceptionCheck()) env->ExceptionClear();
  return status;
}

}  // namespace qv

#endif
