// Support for the tracing and platform-layer unit tests: the clock and file seams the test
// program exports, a temporary directory, a registry file, file reading, and a fixture that
// plays a fresh load of the module for each test.
#ifndef QV_TESTS_UNIT_TRACE_TEST_SUPPORT_H
#define QV_TESTS_UNIT_TRACE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "pal/pal.h"
#include "trace/cipher.h"
#include "trace/state.h"
#include "trc3_reader.h"

namespace QVTraceNS {

// The parts of the tracing state that no call of the module sets, as the tests need them.
struct TraceStateTestPeer {
  // The session id as if it had been looked up already.
  static void SetSessionId(DWORD id) {
    TraceState().session_id_ = id;
    TraceState().session_id_known_ = true;
  }
  // Closes this program's own process-id mutex (its handle becomes null).
  static void CloseProcessMutex() {
    if (TraceState().process_mutex_ != nullptr) CloseHandle(TraceState().process_mutex_);
    TraceState().process_mutex_ = nullptr;
  }
};

// The text form of a key ("%08X" words separated by spaces, 53 characters) into out[54]:
// what ParseTraceKey reads back.
void FormatTraceKey(const CTraceKey& key, char* out);

}  // namespace QVTraceNS

namespace qvtest {

// The clock seen by tracing (qv_test_tick_count / qv_test_local_time). Until Set... is
// called the real clocks are read.
void SetTick(DWORD tick);
void AdvanceTick(DWORD ms);
void SetLocalTime(int year, int month, int day, int hour, int minute, int second, int ms);
void UseRealClocks();

// The file-write seam (qv_test_file_write): from now on each write lets only `allowed`
// bytes out and fails; -1 restores normal writes.
void SetFileWriteLimit(long allowed);
// The sizes of the writes that reached the file-write seam since ClearWrites.
void ClearWrites();
std::vector<size_t> WriteSizes();

// A fresh directory, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::u16string Wide(const std::string& utf8);
std::string Narrow(const std::u16string& wide);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// Points QV_REGISTRY at path (the variable is restored at destruction).
class RegistryEnv {
 public:
  explicit RegistryEnv(const std::string& path);
  ~RegistryEnv();

 private:
  std::string old_;
  bool had_old_;
};

// A registry file in a temporary directory, named by QV_REGISTRY while the object lives.
// Lines are appended under "[HKEY_LOCAL_MACHINE\<key>]" sections.
class Registry {
 public:
  Registry();
  // Replaces the file's content with a regedit header and text.
  void Set(const std::string& text);
  // The tracing key with the given value lines ("\"DoTrace\"=dword:00000001" ...).
  void Tracing(const std::vector<std::string>& lines, const std::string& extra = "");
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string path_;
  RegistryEnv env_;
};

// This test program's name without directory and extension: the component name the
// tracing code finds when no module handle is set.
std::string ProgramName();

// Each test starts from the state of a freshly loaded module, with a fresh registry and the
// clocks fixed at 7 March 2024 14:05:09.045, tick 1000000.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Plays the module's unload then a fresh load.
  void Reload();
  // The records of a trace file, deciphered with the built-in key.
  trc3::Trace ReadTrace(const std::string& path);

  Registry registry_;
};

}  // namespace qvtest

#endif
