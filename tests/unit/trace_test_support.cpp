/*
 * Replaces the clocks and limits the file writes that tracing sees, and gives each test its own
 * registry file and tracing state. Tests store values in the globals through the qvtest setters,
 * and the exported qv_test_ functions hand them back when called. The fixture resets the tracing
 * state, fixes both clocks and lifts the write limit before each test. Since threads may set and
 * read these values at once, they are atomics or sit behind a mutex.
 */
#include "trace_test_support.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "trace/cipher.h"
#include "trace/state.h"

namespace {

std::atomic<bool> g_fake_tick{false};
std::atomic<DWORD> g_tick{0};
std::mutex g_time_mu;
bool g_fake_time = false;
SYSTEMTIME g_time = {};
// Negative means no limit; zero is a real limit that lets no byte out.
std::atomic<long> g_write_limit{-1};
std::mutex g_writes_mu;
std::vector<size_t> g_writes;

}  // namespace

// Six words of 8 digits and 5 spaces make 53 characters, so 54 bytes with the terminator are
// exactly enough.
void QVTraceNS::FormatTraceKey(const CTraceKey& key, char* out) {
  snprintf(out, 54, "%08X %08X %08X %08X %08X %08X", static_cast<unsigned>(key.k[0]), static_cast<unsigned>(key.k[1]),
           static_cast<unsigned>(key.k[2]), static_cast<unsigned>(key.k[3]), static_cast<unsigned>(key.iv[0]),
           static_cast<unsigned>(key.iv[1]));
}

#define QV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Returning 0 leaves *now untouched and tells the caller to read the real clock.
QV_TEST_EXPORT int qv_test_tick_count(DWORD* now) {
  if (!g_fake_tick.load()) return 0;
  *now = g_tick.load();
  return 1;
}

QV_TEST_EXPORT int qv_test_local_time(SYSTEMTIME* now) {
  std::lock_guard<std::mutex> lock(g_time_mu);
  if (!g_fake_time) return 0;
  *now = g_time;
  return 1;
}

QV_TEST_EXPORT long qv_test_file_write(const void*, DWORD size) {
  {
    // The lock covers only the list; the limit is an atomic read after it is released.
    std::lock_guard<std::mutex> lock(g_writes_mu);
    g_writes.push_back(size);
  }
  return g_write_limit.load();
}

namespace qvtest {

void SetTick(DWORD tick) {
  // The value goes in before the flag, so a thread that sees the flag set cannot read a tick older
  // than this one.
  g_tick.store(tick);
  g_fake_tick.store(true);
}

// Moves the fake tick without switching it on, and wraps past 0xFFFFFFFF as DWORD arithmetic does.
void AdvanceTick(DWORD ms) { g_tick.fetch_add(ms); }

void SetLocalTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::lock_guard<std::mutex> lock(g_time_mu);
  g_time.wYear = static_cast<WORD>(year);
  g_time.wMonth = static_cast<WORD>(month);
  g_time.wDay = static_cast<WORD>(day);
  g_time.wHour = static_cast<WORD>(hour);
  g_time.wMinute = static_cast<WORD>(minute);
  g_time.wSecond = static_cast<WORD>(second);
  g_time.wMilliseconds = static_cast<WORD>(ms);
  // Stays 0 whatever the date, so the weekday must not be relied on.
  g_time.wDayOfWeek = 0;
  g_fake_time = true;
}

void UseRealClocks() {
  g_fake_tick.store(false);
  std::lock_guard<std::mutex> lock(g_time_mu);
  g_fake_time = false;
}

void SetFileWriteLimit(long allowed) { g_write_limit.store(allowed); }

void ClearWrites() {
  std::lock_guard<std::mutex> lock(g_writes_mu);
  g_writes.clear();
}

std::vector<size_t> WriteSizes() {
  std::lock_guard<std::mutex> lock(g_writes_mu);
  return g_writes;
}

namespace {

void RemoveTree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a directory is unlinked and its
      // target's content stays.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(child);
      else unlink(child.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvtrace.XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
  path_ = buf.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::u16string Wide(const std::string& utf8) {
  if (utf8.empty()) return std::u16string();
  // The first call only measures. Passing the byte count keeps a terminator out of the result: the
  // two bytes of "é" give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string Narrow(const std::u16string& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

RegistryEnv::RegistryEnv(const std::string& path) {
  const char* old = getenv("QV_REGISTRY");
  // Kept apart from the value so that a variable set to empty is restored as empty, not removed.
  had_old_ = old != nullptr;
  if (old) old_ = old;
  setenv("QV_REGISTRY", path.c_str(), 1);
}

RegistryEnv::~RegistryEnv() {
  if (had_old_) setenv("QV_REGISTRY", old_.c_str(), 1);
  else unsetenv("QV_REGISTRY");
}

// Members are built in declaration order: directory, path, then variable. Destruction runs
// backwards, so QV_REGISTRY is restored before the directory is deleted.
Registry::Registry() : path_(dir_.File("registry.reg")), env_(path_) {}

void Registry::Set(const std::string& text) { WriteText(path_, "Windows Registry Editor Version 5.00\r\n\r\n" + text); }

void Registry::Tracing(const std::vector<std::string>& lines, const std::string& extra) {
  std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n";
  for (const auto& l : lines) text += l + "\r\n";
  Set(text + "\r\n" + extra);
}

std::string ProgramName() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length; a failure gives
  // an empty name.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  // Only the last extension goes: "a.b.c" becomes "a.b".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void TraceTest::SetUp() {
  QVTraceNS::TraceState().Reset();
  SetTick(1000000);
  SetLocalTime(2024, 3, 7, 14, 5, 9, 45);
  SetFileWriteLimit(-1);
}

void TraceTest::TearDown() {
  // Runs before registry_ is destroyed, so the state is reset while its registry file still
  // exists.
  QVTraceNS::TraceState().Reset();
  SetFileWriteLimit(-1);
}

void TraceTest::Reload() { QVTraceNS::TraceState().Reset(); }

trc3::Trace TraceTest::ReadTrace(const std::string& path) {
  trc3::Trace t;
  // A failed read is reported but does not stop the test; the caller still gets t.
  EXPECT_TRUE(trc3::ReadFile(path, QVTraceNS::DefaultTraceKey(), &t)) << path;
  return t;
}

// The module's load, once per test program.
class LoadEnvironment : public ::testing::Environment {
 public:
  // googletest runs this before the first test's SetUp, so Load comes ahead of the fixture's first
  // Reset.
  void SetUp() override { QVTraceNS::TraceState().Load(); }
};

::testing::Environment* const g_load = ::testing::AddGlobalTestEnvironment(new LoadEnvironment);

}  // namespace qvtest
