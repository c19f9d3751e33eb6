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

#include "test_environment.h"
#include "trc3_reader.h"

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
    // The module's processing library and the reader library it loads are found through
    // LD_LIBRARY_PATH alone (this program links neither); reader.cmake sets it.
    ASSERT_TRUE(qvenv::ReaderLibraryDirectory("lib", true, "tests/jni/reader.cmake"));
    const std::string base = ::testing::TempDir() + "/qv_unload_" + std::to_string(getpid());
    log_ = base + ".log";
    trace_ = base + ".trc3";
    reg_ = base + ".reg";
    std::ofstream(log_, std::ios::trunc).close();
    setenv("QVFPDD_CALL_LOG", log_.c_str(), 1);
    std::ofstream reg(reg_, std::ios::trunc);
    reg << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
           "\"DoTrace\"=dword:00000001\r\n\"FileName\"=\""
        << trace_ << "\"\r\n";
    reg.close();
    setenv("QV_REGISTRY", reg_.c_str(), 1);
    module_ = dlopen(QV_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    init_ = reinterpret_cast<Native>(dlsym(module_, "Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddInit"));
    exit_ = reinterpret_cast<Native>(dlsym(module_, "Java_com_quenvora_kovirel_jni_Qvfpdd_QvfpddExit"));
    ASSERT_TRUE(init_ && exit_);
  }
  void TearDown() override {
    unlink(log_.c_str());
    unlink(trace_.c_str());
    unlink(reg_.c_str());
  }

  // The scope records of the trace file: ">name" and "<".
  std::vector<std::string> Scopes() {
    trc3::Trace t;
    EXPECT_TRUE(trc3::ReadFile(trace_, QVTraceNS::DefaultTraceKey(), &t));
    std::vector<std::string> out;
    for (const trc3::Record& r : t.records) {
      if (r.type == trc3::kEnter) out.push_back(">" + r.payload);
      if (r.type == trc3::kLeave) out.push_back("<");
    }
    return out;
  }

  std::string log_, trace_, reg_;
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
  // Released after the trace was closed: no unload scope.
  EXPECT_EQ(Scopes(), (std::vector<std::string>{">QvfpddInit", ">LoadQVFPDD", "<", "<"}));
}

TEST_F(ModuleUnload, AfterExitThereIsNothingLeftToRelease) {
  ASSERT_EQ(init_(nullptr, nullptr), 0);
  ASSERT_EQ(exit_(nullptr, nullptr), 0);
  ASSERT_EQ(dlclose(module_), 0);
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{"load", "qvfpdd_init", "qvfpdd_exit", "unload"}));
}

}  // namespace
