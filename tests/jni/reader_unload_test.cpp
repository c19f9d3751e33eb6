// Unloading the module while the reader library is still loaded: the library is released last
// of all, without qvfpdd_exit. No JVM here: the program loads the module itself and calls the
// two loading natives directly (they read no Java argument and need no JNI environment).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Native = int (*)(void* env, void* cls);

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool ReaderLibraryLoaded() {
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class ModuleUnload : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = ::testing::TempDir() + "/qv_unload_" + std::to_string(getpid()) + ".log";
    std::ofstream(log_, std::ios::trunc).close();
    setenv("QVFPDD_CALL_LOG", log_.c_str(), 1);
    module_ = dlopen(QV_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    init_ = reinterpret_cast<Native>(dlsym(module_, "Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddInit"));
    exit_ = reinterpret_cast<Native>(dlsym(module_, "Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddExit"));
    ASSERT_TRUE(init_ && exit_);
  }
  void TearDown() override { unlink(log_.c_str()); }

  std::string log_;
  void* module_ = nullptr;
  Native init_ = nullptr;
  Native exit_ = nullptr;
};

TEST_F(ModuleUnload, ReleasesAStillLoadedReaderLibraryWithoutExit) {
  ASSERT_EQ(init_(nullptr, nullptr), 0);
  ASSERT_TRUE(ReaderLibraryLoaded());
  ASSERT_EQ(dlclose(module_), 0);
  EXPECT_FALSE(ReaderLibraryLoaded());
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{"load", "qvfpdd_init", "unload"}));
}

TEST_F(ModuleUnload, AfterExitThereIsNothingLeftToRelease) {
  ASSERT_EQ(init_(nullptr, nullptr), 0);
  ASSERT_EQ(exit_(nullptr, nullptr), 0);
  ASSERT_EQ(dlclose(module_), 0);
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{"load", "qvfpdd_init", "qvfpdd_exit", "unload"}));
}

}  // namespace
