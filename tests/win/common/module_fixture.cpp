/*
 * Loads the module before a test unless load_at_setup is false, and afterwards turns each problem
 * the Vm recorded, and any pin still open, into a test failure.
 */
#include "module_fixture.h"

namespace wintest {

const char kIntHolder[] = "com/quenvora/kovirel/IntHolder";
const char kLongHolder[] = "com/quenvora/kovirel/LongHolder";
const char kFid[] = "com/quenvora/kovirel/qvfpdd/FidImpl";
const char kFmd[] = "com/quenvora/kovirel/qvmx/FmdImpl";

void ModuleTest::SetUp() {
  // A test that clears load_at_setup has to call LoadModule itself before it calls a native.
  if (load_at_setup) LoadModule();
}

void ModuleTest::LoadModule() {
  // The module imports qvmx.dll and loads qvfpdd.dll by plain name: both come from bin.
  ASSERT_TRUE(SetDllDirectoryW(BinDir().c_str()));
  ASSERT_TRUE(module.Load(Join(BinDir(), L"qvkovirel_jni.dll"))) << ErrorText(module.error());
}

void ModuleTest::TearDown() {
  for (const std::string& p : vm.Problems()) ADD_FAILURE() << "JNI misuse: " << p;
  EXPECT_EQ(vm.OpenPins(), 0);
}

jobject ModuleTest::IntHolder(jint value) {
  jobject h = vm.New(kIntHolder);
  vm.SetInt(h, "value", value);
  return h;
}

jobject ModuleTest::LongHolder(jlong value) {
  jobject h = vm.New(kLongHolder);
  vm.SetLong(h, "value", value);
  return h;
}

}  // namespace wintest
