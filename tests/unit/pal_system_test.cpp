// Text conversion, OLE strings, critical sections, named mutexes and system information on
// POSIX.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "pal/pal.h"
#include "trace_test_support.h"

namespace {

// The tests call the Windows-style functions of the layer and compare results with values written
// out by hand or read from the system itself through uname, gethostname and /proc. Failures are
// checked in two steps, first the return value and then GetLastError, which must be read before
// another call can change it. Handles, strings and critical sections are released in the test that
// made them, and for named mutexes the order of those closes is what is tested.
TEST(TextTest, Utf8ToUtf16AndBack) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } const cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    WCHAR wide[16] = {};
    // A length of -1 means the input ends at its NUL. U+1F600 shows that the counts are in units
    // of the target: four UTF-8 bytes become a surrogate pair, so the call returns 3, and the way
    // back returns 5.
    int n = MultiByteToWideChar(CP_UTF8, 0, c.utf8.c_str(), -1, wide, 16);
    EXPECT_EQ(n, static_cast<int>(c.utf16.size()) + 1) << "the NUL is counted";
    EXPECT_TRUE(std::u16string(wide) == c.utf16);
    char back[16] = {};
    n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 16, nullptr, nullptr);
    EXPECT_EQ(n, static_cast<int>(c.utf8.size()) + 1);
    EXPECT_EQ(std::string(back), c.utf8);
    // With no buffer and a size of 0 the call only reports the room it needs.
    EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, c.utf8.c_str(), -1, nullptr, 0), static_cast<int>(c.utf16.size()) + 1)
        << "the thread's code page is UTF-8 here";
  }
}

TEST(TextTest, MalformedInputAndSmallBuffers) {
  WCHAR wide[8];
  // An invalid byte, an overlong form and a cut sequence each become U+FFFD.
  int n = MultiByteToWideChar(CP_UTF8, 0, "a\xFF\xC0\x80\xE2\x82", 6, wide, 8);
  // Each bad byte is replaced by itself: FF, C0, 80, E2 and 82 give five U+FFFD after the "a", so
  // six bytes become six units.
  ASSERT_EQ(n, 6);
  EXPECT_TRUE(std::u16string(wide, 6) == u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
  // This flag turns the replacement into a failure.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Four units do not fit in three, and the result is 0, not a partial count.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", 4, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 8), 0) << "other code pages are not provided";
  char out[8];
  // A high surrogate without its partner becomes U+FFFD, three bytes in UTF-8. With the "x" and
  // the NUL that makes 5.
  const WCHAR lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, 8, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
  // The euro sign needs three bytes and there are two.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", 1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TextTest, SysAllocStringLen) {
  // Takes three of the five characters and adds a terminator after them, at index 3.
  BSTR s = SysAllocStringLen(u"hello", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(std::u16string(s) == u"hel");
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  // A null source gives room for four characters whose contents are not set, so only the
  // terminator at index 4 may be checked.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank[4], 0);
  SysFreeString(blank);
  SysFreeString(nullptr);
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The same thread enters twice, so it must leave twice before another thread can get in.
  EnterCriticalSection(&cs);
  // Starts as true so that the check below passes only if the thread really stored a failed
  // attempt. The attempt needs a second thread because the owner itself could lock again.
  bool other_got_it = true;
  // The layer's critical section is a pthread mutex; another thread tries it directly.
  std::thread([&] { other_got_it = pthread_mutex_trylock(&cs.mutex) == 0; }).join();
  EXPECT_FALSE(other_got_it);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other_got_it = pthread_mutex_trylock(&cs.mutex) == 0;
    // The thread that took the lock has to release it, and before the section is deleted.
    if (other_got_it) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other_got_it);
  DeleteCriticalSection(&cs);
}

TEST(MutexTest, NamedMutexLivesWhileAHandleIsOpen) {
  // The process id keeps test runs at the same time from sharing a mutex.
  std::u16string name = u"qv-test-" + qvtest::Wide(std::to_string(getpid()));
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE a = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(a, nullptr);
  // Create succeeds for a new and for an existing mutex alike, so the last error is the only way
  // to tell them apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the same mutex, and no error";
  EXPECT_TRUE(CloseHandle(a));
  HANDLE c = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  EXPECT_NE(c, nullptr) << "still held by b";
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(CloseHandle(c));
  // a, b and c are all closed by now, so the name must be gone.
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, name.c_str()), nullptr) << "ownership is not provided";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_NE(unnamed, nullptr);
  EXPECT_TRUE(CloseHandle(unnamed));
}

TEST(SystemInfoTest, VersionNamesTheKernelAsItsOwnPlatform) {
  OSVERSIONINFOEXA info;
  // The fill makes a field that the call leaves unset show up as AB bytes. The size is written
  // afterwards, because it tells the call which structure it was given.
  memset(&info, 0xAB, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
  struct utsname uts;
  ASSERT_EQ(uname(&uts), 0);
  unsigned major = 0, minor = 0;
  // Only the first two numbers count: a release of 6.8.0 gives 6 and 8.
  sscanf(uts.release, "%u.%u", &major, &minor);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_LINUX));
  EXPECT_NE(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.dwMajorVersion, major);
  EXPECT_EQ(info.dwMinorVersion, minor);
  EXPECT_EQ(std::string(info.szCSDVersion), std::string(uts.sysname) + " " + uts.release);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOA small;
  // No version structure has this size, so the call must refuse it.
  small.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&small));
}

TEST(SystemInfoTest, ComputerNameAndItsBuffer) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // The expected name ends at the first dot, so a full domain name is reduced to its host part.
  std::string expected(host, strcspn(host, "."));
  char name[261] = {};
  DWORD size = 260;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  // On success the size excludes the NUL; on failure, below, it is the room needed with the NUL.
  EXPECT_EQ(size, expected.size());
  char tiny[1];
  size = 1;
  // An empty name would fit in one byte, so the overflow can only be tested with a longer one.
  if (!expected.empty()) {
    EXPECT_FALSE(GetComputerNameA(tiny, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, expected.size() + 1);
  }
}

TEST(SystemInfoTest, SessionIsTheLoginSession) {
  DWORD id = 12345;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &id));
  std::string text = qvtest::ReadText("/proc/self/sessionid");
  // Empty text counts as 0xFFFFFFFF, and from that value upwards session 0 is expected. A text of
  // "3" expects 3.
  unsigned long long raw = text.empty() ? 0xFFFFFFFFull : std::stoull(text);
  EXPECT_EQ(id, raw >= 0xFFFFFFFFull ? 0u : static_cast<DWORD>(raw));
  EXPECT_FALSE(ProcessIdToSessionId(0x7FFFFFF0u, &id)) << "no such process";
}

TEST(TimeTest, ClocksAreConsistent) {
  const DWORD a = GetTickCount();
  const DWORD b = GetTickCount();
  // Unsigned subtraction survives the wrap: from 0xFFFFFFFE to 1 is 3. A step backwards would give
  // a huge number and fail.
  EXPECT_LT(static_cast<DWORD>(b - a), 1000u) << "never backwards (a wrap of the 32 bits included)";
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2020);
  EXPECT_GE(t.wMonth, 1);
  EXPECT_LE(t.wMonth, 12);
  EXPECT_LE(t.wMilliseconds, 999);
  EXPECT_LE(t.wDayOfWeek, 6);
}

}  // namespace
