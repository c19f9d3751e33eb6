// A test fixture with the real module loaded from bin (its processing library beside it) and
// a JNIEnv stand-in to call its natives with. After each test no JNI misuse may have been
// reported and nothing may stay pinned; after each native no exception may be pending.
#ifndef QV_TESTS_WIN_MODULE_FIXTURE_H
#define QV_TESTS_WIN_MODULE_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fake_jni.h"
#include "qv_constants.h"
#include "win_support.h"

namespace wintest {

using Bytes = std::vector<uint8_t>;

using namespace qvconst;

extern const char kIntHolder[];
extern const char kLongHolder[];
extern const char kFid[];
extern const char kFmd[];

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the module from bin (SetUp does, unless load_at_setup was cleared); frees it.
  void LoadModule();
  void UnloadModule() { module.Free(); }

  // Calls a native through a stand-in env (one per thread), checking its frame. name is for
  // messages.
  template <typename F, typename... A>
  jint RunOn(fakejni::Env& on, F fn, const char* name, A&&... args) {
    if (!fn) {
      ADD_FAILURE() << name << " is not exported";
      return -1;
    }
    jint status = on.Call(fn, std::forward<A>(args)...);
    EXPECT_EQ(on.last().exception, "") << name << " left an exception pending";
    EXPECT_EQ(on.last().open_pins, 0) << name << " left arrays or chars pinned";
    return status;
  }
  template <typename F, typename... A>
  jint Run(F fn, const char* name, A&&... args) {
    return RunOn(env, fn, name, std::forward<A>(args)...);
  }

  jobject IntHolder(jint value = -1);
  jobject LongHolder(jlong value = -1);

  // A function of a loaded library by name (the stand-ins' control interfaces), typed.
  template <typename F>
  static F Function(const wchar_t* dll, const char* name) {
    HMODULE m = GetModuleHandleW(dll);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
  }

  bool load_at_setup = true;
  Library module;
  fakejni::Vm vm;
  fakejni::Env env{vm};
};

// Calls the native Java_com_quenvora_kovirel_jni_<name> of the fixture's module.
#define QV_CALL(name, ...) Run(QV_NATIVE(module, name), #name, __VA_ARGS__)
#define QV_CALL0(name) Run(QV_NATIVE(module, name), #name)
#define QV_CALL_ON(on, name, ...) RunOn(on, QV_NATIVE(module, name), #name, __VA_ARGS__)

}  // namespace wintest

#endif
