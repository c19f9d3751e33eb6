// Files on POSIX: dispositions, share modes within the process, append handles, directory
// creation and searches, and the file-write seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pal/pal.h"
#include "trace_test_support.h"

namespace {

using qvtest::Wide;

// Drives the Win32-style file calls against real files in a temporary directory and compares
// handles, last errors and the bytes left on disk. Tests prepare files with the qvtest helpers,
// act through CreateFileW and its companions, then read the result back by path, so the outcome is
// not judged by the handle under test alone. The process-wide umask and the write limit outlive a
// test unless put back, so the tests that change them restore them. Last errors are read before
// another file call can replace them.
class FileTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) { return Wide(dir_.File(name)); }
  // The temporary string from Path lives until the end of the full expression, so its pointer
  // stays valid for the whole CreateFileW call.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(Path(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // A short write counts as a failure even if WriteFile reports success.
  bool Write(HANDLE h, const std::string& s) {
    DWORD n = 0;
    return WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr) && n == s.size();
  }
  // Reads by path, in places while writing handles are still open, so written bytes must be
  // visible in the file before CloseHandle.
  std::string Content(const std::string& name) { return qvtest::ReadText(dir_.File(name)); }
  // googletest builds a new fixture object for each test, so short names such as "f" or "s" do not
  // collide between tests.
  qvtest::TempDir dir_;
};

TEST_F(FileTest, Dispositions) {
  const DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct Step {
    DWORD disposition;
    bool exists_before;
    bool opens;
    DWORD error;  // last error after the call
  };
  // The rows share one file and depend on their order: row 1 finds nothing, row 2 creates "f", and
  // the later rows need it to exist. Both ALWAYS dispositions succeed on an existing file yet
  // report ERROR_ALREADY_EXISTS, so a caller cannot take a nonzero last error as failure.
  const Step steps[] = {
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
      {CREATE_NEW, false, true, ERROR_SUCCESS},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(qvtest::Exists(dir_.File("f")), s.exists_before);
    HANDLE h = Open("f", GENERIC_WRITE, rw, s.disposition);
    // Saved at once, because the checks and the write below may change the last error. A plain
    // success must give ERROR_SUCCESS, not the error of an earlier row.
    DWORD error = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.opens) << s.disposition;
    EXPECT_EQ(error, s.error) << s.disposition;
    if (h != INVALID_HANDLE_VALUE) {
      Write(h, "data");
      CloseHandle(h);
    }
  }
  // OPEN_ALWAYS may create the file but not its parent directory, and a missing parent has an
  // error of its own, distinct from ERROR_FILE_NOT_FOUND.
  HANDLE h = Open("missing-dir/f", GENERIC_WRITE, rw, OPEN_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open("", GENERIC_WRITE, rw, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  // "f" exists by now, so only the unknown disposition can cause this refusal.
  EXPECT_EQ(Open("f", GENERIC_WRITE, rw, 99), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileTest, CreateAlwaysEmptiesAndBackslashesSeparate) {
  qvtest::WriteText(dir_.File("g"), "old content");
  // The separator is written by hand as a backslash, and the content read back at the end proves
  // that it reached the same "g" and did not make a file with a backslash in its name.
  std::u16string path = Wide(dir_.path() + "\\g");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts nonzero so that the zero expected below shows the call stored the high half.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 0u);
  EXPECT_EQ(high, 0u);
  Write(h, "new");
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
  EXPECT_EQ(Content("g"), "new");
}

// SetEndOfFile ends the file where the handle stands (after a write: behind it); a handle
// that cannot write leaves the file as it was.
TEST_F(FileTest, SetEndOfFileEndsTheFileAtTheHandlesPositionWithWriteAccessOnly) {
  qvtest::WriteText(dir_.File("e"), "old content");
  HANDLE reading = Open("e", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetEndOfFile(reading));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Must close before the next open, which shares nothing and would conflict with this reader.
  CloseHandle(reading);
  EXPECT_EQ(Content("e"), "old content");
  // OPEN_EXISTING keeps the 11 old bytes, so after the write the file holds "new content". Only
  // SetEndOfFile, at position 3, cuts it to "new".
  HANDLE h = Open("e", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(h, "new"));
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
  EXPECT_EQ(Content("e"), "new");
  EXPECT_FALSE(SetEndOfFile(INVALID_HANDLE_VALUE));
}

TEST_F(FileTest, ShareModesAreEnforcedWithinTheProcess) {
  // The check runs both ways: each handle's access must be allowed by the other's share mode. In
  // the fifth row the first handle shares everything, but the second shares only writing while the
  // first reads, so the second open fails. Append access counts as an access too: in the sixth row
  // a second handle that shares nothing is refused.
  struct Case {
    DWORD first_access, first_share, second_access, second_share;
    bool second_opens;
  } const cases[] = {
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, false},  // the first reads
      {FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, 0, false},
      {0, 0, GENERIC_WRITE, 0, true},  // no access asked: nothing to conflict with
  };
  for (const Case& c : cases) {
    // Written anew for each case, since a second open that succeeds empties the file.
    qvtest::WriteText(dir_.File("s"), "keep");
    HANDLE a = Open("s", c.first_access, c.first_share, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS makes the order inside the open visible: if the file were truncated before the
    // share check, a refused open would still lose "keep".
    HANDLE b = Open("s", c.second_access, c.second_share, CREATE_ALWAYS);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens) << c.first_access << "/" << c.first_share << " then " << c.second_access;
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      EXPECT_EQ(Content("s"), "keep") << "a refused open truncates nothing";
    } else {
      CloseHandle(b);
    }
    CloseHandle(a);
  }
}

// The file grows from 4 bytes to 6 and then 8: "222222" covers "1111" and two bytes more, and "33"
// follows it. Writing at the append handle's own position would give "222233" instead.
TEST_F(FileTest, AppendHandleWritesAtTheEndWhateverTheFilePosition) {
  qvtest::WriteText(dir_.File("a"), "");
  HANDLE append = Open("a", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE plain = Open("a", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(append, INVALID_HANDLE_VALUE);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  Write(append, "1111");
  Write(plain, "222222");  // at its own position 0: overwrites, and runs past the append position
  Write(append, "33");     // at the end (8), not at its own position (4)
  EXPECT_EQ(Content("a"), "22222233");
  // GENERIC_WRITE includes FILE_WRITE_DATA: such a handle writes at its position.
  HANDLE both = Open("a", GENERIC_WRITE | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  // This handle is new and stands at position 0, so "4" replaces the first byte. Treated as an
  // append handle, it would leave "222222334".
  Write(both, "4");
  EXPECT_EQ(Content("a"), "42222233");
  CloseHandle(both);
  CloseHandle(plain);
  CloseHandle(append);
}

TEST_F(FileTest, SizeAndBadHandles) {
  HANDLE h = Open("r", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "abcdef");
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 6u);
  EXPECT_EQ(high, 0u);
  DWORD got = 0;
  EXPECT_TRUE(CloseHandle(h));
  // The test opens nothing between the two closes, so the old value cannot have been given to
  // another file and must be recognised as stale.
  EXPECT_FALSE(CloseHandle(h)) << "closed twice";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WriteFile(h, "x", 1, &got, nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  HANDLE ro = Open("r", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(ro, "x", 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(ro);
  // The file exists and no handle to it is open, which leaves the overlapped flag as the only
  // reason to refuse.
  EXPECT_EQ(CreateFileW(Path("r").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << "flags not implemented fail loudly";
}

TEST_F(FileTest, NoFollowOpensRefuseLinksAndOpensNeverWaitForAPipe) {
  const DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
  qvtest::WriteText(dir_.File("target"), "keep");
  ASSERT_EQ(symlink(dir_.File("target").c_str(), dir_.File("link").c_str()), 0);
  // Following this link with a creating disposition would make "absent" appear, which is checked
  // after the loop.
  ASSERT_EQ(symlink(dir_.File("absent").c_str(), dir_.File("dangling").c_str()), 0);
  // On POSIX a blocking open of a FIFO for writing waits for a reader. There is none during the
  // loop, so an open that waited would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  struct Row {
    const char* name;
    DWORD disposition;
    DWORD error;
  };
  const Row rows[] = {
      {"link", CREATE_ALWAYS, ERROR_CANT_ACCESS_FILE},   {"link", OPEN_ALWAYS, ERROR_CANT_ACCESS_FILE},
      {"dangling", CREATE_ALWAYS, ERROR_CANT_ACCESS_FILE}, {"dangling", OPEN_ALWAYS, ERROR_CANT_ACCESS_FILE},
      {"fifo", OPEN_ALWAYS, ERROR_PIPE_NOT_CONNECTED},   {"fifo", CREATE_ALWAYS, ERROR_PIPE_NOT_CONNECTED},
  };
  for (const Row& r : rows) {
    HANDLE h = CreateFileW(Path(r.name).c_str(), GENERIC_WRITE, rw, nullptr, r.disposition,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << r.name << " " << r.disposition;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(r.error)) << r.name << " " << r.disposition;
  }
  EXPECT_EQ(Content("target"), "keep");
  EXPECT_FALSE(qvtest::Exists(dir_.File("absent")));
  // Without the flag a link is followed, as on Windows.
  HANDLE followed = Open("link", GENERIC_READ, rw, OPEN_EXISTING);
  EXPECT_NE(followed, INVALID_HANDLE_VALUE);
  CloseHandle(followed);

  // A pipe with a reader opens; its type says it is no disk file.
  int reader = open(dir_.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The reader had to come first, and had to be nonblocking, since a blocking open for reading
  // would itself wait for a writer. With it in place the write side can open.
  HANDLE pipe = Open("fifo", GENERIC_WRITE, rw, OPEN_EXISTING);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(pipe), FILE_TYPE_PIPE);
  CloseHandle(pipe);
  close(reader);
  HANDLE file = Open("target", GENERIC_READ, rw, OPEN_EXISTING);
  EXPECT_EQ(GetFileType(file), FILE_TYPE_DISK);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(file, &info));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(info.nFileSizeLow, 4u);
  // Stays 1 although "link" points here, because a symbolic link adds nothing to the hard link
  // count.
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  CloseHandle(file);
  HANDLE device = CreateFileW(u"/dev/null", GENERIC_WRITE, rw, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  CloseHandle(device);
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
}

TEST_F(FileTest, NewFilesAndDirectoriesAreWritableByTheirOwnerOnly) {
  // With the umask cleared, the modes seen below are those the calls ask for. Under a common umask
  // of 022, a file created with 0666 would also end up as 0644 and the check would prove nothing.
  const mode_t old = umask(0);
  HANDLE h = Open("new", GENERIC_WRITE, 0, CREATE_NEW);
  const bool made_dir = CreateDirectoryW(Path("dir").c_str(), nullptr) != FALSE;
  // Restored before any ASSERT, which returns from the test on failure and would leave the process
  // with an empty umask. That is why the directory result is kept in a variable.
  umask(old);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(made_dir);
  struct stat st;
  ASSERT_EQ(stat(dir_.File("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(dir_.File("dir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(FileTest, FileWriteSeamSimulatesAFullDisk) {
  HANDLE h = Open("w", GENERIC_WRITE, 0, CREATE_ALWAYS);
  // The limit names no handle, so it must be lifted before the test ends. Only EXPECT checks stand
  // in between, as they do not return early.
  qvtest::SetFileWriteLimit(2);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(h, "abcdef", 6, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // The failed call still reports the 2 bytes that went out, and the position moves with them, so
  // the later "gh" lands right behind "ab".
  EXPECT_EQ(n, 2u);
  qvtest::SetFileWriteLimit(-1);
  EXPECT_TRUE(WriteFile(h, "gh", 2, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Content("w"), "abgh");
}

TEST_F(FileTest, DirectoriesAndSearches) {
  EXPECT_TRUE(CreateDirectoryW(Path("d").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(Path("d").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last part of a path is created; the missing parent "x" is not made along the way.
  EXPECT_FALSE(CreateDirectoryW(Path("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open("d", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE) << "a directory is no file";

  qvtest::WriteText(dir_.File("d/one.trc3"), "1");
  qvtest::WriteText(dir_.File("d/two.trc3"), "22");
  qvtest::WriteText(dir_.File("d/other.txt"), "");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Wide(dir_.File("d/*.trc3")).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The first match is reported (the order is the directory's).
  const std::string first = qvtest::Narrow(data.cFileName);
  EXPECT_TRUE(first == "one.trc3" || first == "two.trc3") << first;
  // The sizes differ by name, so this shows that name and size come from the same entry.
  EXPECT_EQ(data.nFileSizeLow, first == "one.trc3" ? 1u : 2u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find)) << "closed twice";

  find = FindFirstFileW(Wide(dir_.File("d\\*")).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << "'.' at least";
  // Runs while the first search is still open, so two searches must be able to live side by side.
  // Both fill the same data, which now describes this one.
  HANDLE one = FindFirstFileW(Wide(dir_.File("d/on?.trc3")).c_str(), &data);
  ASSERT_NE(one, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qvtest::Narrow(data.cFileName), "one.trc3") << "'?' matches one character";
  FindClose(one);
  FindClose(find);
  // A directory without a match and a missing directory fail with different errors, so callers can
  // tell them apart.
  EXPECT_EQ(FindFirstFileW(Wide(dir_.File("d/*.none")).c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(Wide(dir_.File("nowhere/*")).c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A plain file stands where the directory should be; only the refusal is checked here, not its
  // error.
  EXPECT_EQ(FindFirstFileW(Wide(dir_.File("d/one.trc3/*")).c_str(), &data), INVALID_HANDLE_VALUE);
}

}  // namespace
