#include "pal/pal.h"
#include "pal/posix/handle_object.h"
#include "pal/seam.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

using pal_internal::HandleKind;
using pal_internal::HandleObject;

namespace {

// UTF-8 file name of a wide path, with '\' taken as '/'.
bool NativePath(LPCWSTR path, std::string* out) {
  if (path == nullptr) return false;
  int n = 0;
  while (path[n] != 0) ++n;
  if (n == 0) return false;
  // Three bytes per UTF-16 unit is the worst case: a surrogate pair takes two units but only four
  // bytes. One conversion call is therefore enough, with no sizing pass.
  out->assign(static_cast<size_t>(n) * 3, '\0');
  int len = WideCharToMultiByte(CP_UTF8, 0, path, n, &(*out)[0], static_cast<int>(out->size()), nullptr, nullptr);
  if (len <= 0) return false;
  out->resize(static_cast<size_t>(len));
  std::replace(out->begin(), out->end(), '\\', '/');
  return true;
}

// General mapping. Callers handle the codes that mean something else in their context before
// coming here, such as EEXIST in CreateFileW or ENOENT in CreateDirectoryW.
DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case ELOOP: return ERROR_CANT_ACCESS_FILE;
    // Opening a pipe for writing with O_NONBLOCK gives ENXIO when it has no reader.
    case ENXIO: return ERROR_PIPE_NOT_CONNECTED;
    default: return ERROR_ACCESS_DENIED;
  }
}

// A missing file whose directory is missing too is ERROR_PATH_NOT_FOUND on Windows.
DWORD MissingError(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // With no slash, or only a leading one, the parent is the current directory or the root, so only
  // the file can be missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

constexpr DWORD kWantRead = 1, kWantWrite = 2;

// What a live handle holds for sharing. Device and inode identify the file, so two different paths
// to the same file still meet.
struct Open {
  dev_t dev;
  ino_t ino;
  DWORD wants;  // kWantRead | kWantWrite
  DWORD share;
};

// Only opens that read or write take part in sharing, as on Windows: a handle opened for
// neither (attributes only) restricts no one and is restricted by no one.
bool Conflicts(const Open& a, DWORD wants, DWORD share) {
  // The test runs both ways: the earlier handle must share what the new one wants, and the new one
  // must share what the earlier one uses. If a writer shares reading, a reader that shares only
  // reading passes the first two checks but fails the last, because it does not allow the writer.
  if (a.wants == 0 || wants == 0) return false;
  if ((wants & kWantRead) && !(a.share & FILE_SHARE_READ)) return true;
  if ((wants & kWantWrite) && !(a.share & FILE_SHARE_WRITE)) return true;
  if ((a.wants & kWantRead) && !(share & FILE_SHARE_READ)) return true;
  if ((a.wants & kWantWrite) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// Serialises opens, so that a share-mode check and the open it allows are one step.
// Constant-initialised and trivially destructible.
std::mutex g_open_mu;

// Owns the descriptor. Deleting the object closes it, and its share mode stops counting once it is
// off the handle list.
class FileObject : public HandleObject {
 public:
  FileObject(int fd, const Open& open) : HandleObject(HandleKind::kFile), fd_(fd), open_(open) {}
  ~FileObject() override { ::close(fd_); }
  int fd() const { return fd_; }
  const Open& open() const { return open_; }

 private:
  int fd_;
  Open open_;
};

// The list lock is held for the whole walk, so no object can be unregistered and deleted while its
// record is read. It must be released before Register, which takes the same lock.
bool SharingViolation(const struct stat& st, DWORD wants, DWORD share) {
  bool conflict = false;
  pal_internal::LockHandles();
  for (HandleObject* o = pal_internal::FirstLive(); o != nullptr && !conflict; o = pal_internal::NextLive(o)) {
    if (o->kind() != HandleKind::kFile) continue;
    const Open& open = static_cast<FileObject*>(o)->open();
    conflict = open.dev == st.st_dev && open.ino == st.st_ino && Conflicts(open, wants, share);
  }
  pal_internal::UnlockHandles();
  return conflict;
}

// On null, Lookup has already set ERROR_INVALID_HANDLE, so callers just return their failure
// value.
FileObject* FileFrom(HANDLE h) { return static_cast<FileObject*>(pal_internal::Lookup(h, HandleKind::kFile)); }

// A search: only its first match is reported, so it holds nothing but its handle.
class FindObject : public HandleObject {
 public:
  FindObject() : HandleObject(HandleKind::kFind) {}
};

// The whole name must match. For "a*c" against "abcc", the star first takes nothing, then "b"; "c"
// matches but a letter is left over, so the star grows to "bc" and the last "c" completes the
// match.
bool WildcardMatch(const char* p, const char* s) {
  // Iterative '*' backtracking: linear in practice, no recursion on hostile patterns.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '?' || (*p != '*' && *p == *s)) {
      ++p;
      ++s;
    } else if (*p == '*') {
      star = p++;
      resume = s;
    } else if (star) {
      // On a mismatch the latest star takes one more byte and the rest of the pattern is tried
      // again from there.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// A null st means the entry was found but could not be examined; it is reported as a normal file
// of size 0.
void FillFind(const char* name, const struct stat* st, LPWIN32_FIND_DATAW data) {
  memset(data, 0, sizeof *data);
  const bool dir = st != nullptr && S_ISDIR(st->st_mode);
  data->dwFileAttributes = dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  const uint64_t size = st != nullptr && !dir ? static_cast<uint64_t>(st->st_size) : 0;
  // The size is split into two 32-bit halves: 5 GiB (0x140000000) gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, data->cFileName, MAX_PATH);
  if (n == 0) data->cFileName[0] = 0;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE template_file) try {
  std::string name;
  if (!NativePath(path, &name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (template_file != nullptr ||
      (flags & (FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  bool read = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  bool write_data = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
  // Append mode applies only when plain write access is absent; with both, the handle writes at
  // its file position.
  bool append_only = !write_data && (access & FILE_APPEND_DATA) != 0;
  bool write = write_data || append_only;
  int oflags = O_CLOEXEC;
  // With neither reading nor writing, O_PATH gives a descriptor that serves fstat but cannot
  // transfer data.
  if (read && write) oflags |= O_RDWR;
  else if (write) oflags |= O_WRONLY;
  else if (read) oflags |= O_RDONLY;
  else oflags |= O_PATH;
  if (append_only) oflags |= O_APPEND;
  if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  const bool no_follow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  if (no_follow) oflags |= O_NOFOLLOW;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Emptying a file needs write access, so this is refused before the file is touched.
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      oflags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if ((oflags & O_PATH) && (oflags & (O_CREAT | O_TRUNC))) {
    // Creating or truncating needs an open for writing; a query-only open of a new file has
    // nothing to hold on Linux.
    oflags = (oflags & ~O_PATH) | O_RDONLY;
  }
  // Taken from the requested access, not from oflags: a query-only open that was changed to
  // O_RDONLY above still takes no part in sharing.
  DWORD wants = (read ? kWantRead : 0) | (write ? kWantWrite : 0);

  // Held until return, so the next open sees this handle on the list before it checks for
  // conflicts.
  std::lock_guard<std::mutex> lock(g_open_mu);
  struct stat st;
  // The check has to come before open, since O_TRUNC would empty a file that another handle
  // protects.
  bool existed = (no_follow ? lstat(name.c_str(), &st) : stat(name.c_str(), &st)) == 0;
  if (existed) {
    // Only lstat can report a link, so this applies just to opens that asked not to follow one.
    if (S_ISLNK(st.st_mode)) {
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (SharingViolation(st, wants, share)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Never waits for a pipe's other end; the blocking mode is put back once open.
  int fd = ::open(name.c_str(), oflags | O_NONBLOCK, 0644);
  // F_SETFL is not allowed on an O_PATH descriptor. For the others, blocking mode must return, or
  // WriteFile would take a full pipe for an error.
  if (fd >= 0 && !(oflags & O_PATH)) {
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  if (fd < 0) {
    // Saved first, because MissingError calls stat, which may change errno.
    int e = errno;
    if (e == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else if (e == ENOENT) SetLastError(MissingError(name));
    else SetLastError(ErrorFromErrno(e));
    return INVALID_HANDLE_VALUE;
  }
  // Asks the descriptor itself, so the registered identity is that of the file really opened; for
  // a new file, st holds nothing until now.
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if ((flags & FILE_FLAG_SEQUENTIAL_SCAN) && !(oflags & O_PATH)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  HANDLE h = pal_internal::Register(new FileObject(fd, Open{st.st_dev, st.st_ino, wants, share}));
  // As on Windows, these two dispositions succeed with ERROR_ALREADY_EXISTS, so a caller can tell
  // an old file from a new one.
  bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
} catch (const std::bad_alloc&) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  // Cleared first, so the early failures below report 0 bytes.
  if (written) *written = 0;
  if (overlapped != nullptr || (data == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FileObject* f = FileFrom(file);
  if (f == nullptr) return FALSE;
  using Hook = long (*)(const void*, DWORD);
  // Looked up once, on the first write that gets this far.
  static Hook hook = reinterpret_cast<Hook>(pal::TestHook("qv_test_file_write"));
  DWORD allowed = size;
  bool fail_after = false;
  if (hook) {
    long n = hook(data, size);
    // For example, 3 returned for a 10-byte write lets 3 bytes out, sets *written to 3 and fails.
    // A negative result, or one of at least size, leaves the write alone.
    if (n >= 0 && static_cast<unsigned long>(n) < size) {
      allowed = static_cast<DWORD>(n);
      fail_after = true;
    }
  }
  const char* p = static_cast<const char*>(data);
  DWORD done = 0;
  // A short write continues from where it stopped; a size of 0 skips the loop and succeeds.
  while (done < allowed) {
    ssize_t n = ::write(f->fd(), p + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      // The handle was found on the list, so EBADF here means its descriptor is not open for
      // writing, not that the handle is bad.
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  if (fail_after) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  FileObject* f = FileFrom(file);
  if (f == nullptr) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // A low half of 0xFFFFFFFF can be a real size. The cleared last error is what tells it from
  // INVALID_FILE_SIZE as a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file) {
  FileObject* f = FileFrom(file);
  if (f == nullptr) return FALSE;
  const off_t at = lseek(f->fd(), 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->fd(), at) != 0) {
    SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  FileObject* f = FileFrom(file);
  if (f == nullptr) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FILE_TYPE_UNKNOWN;
  }
  // Separates a file of unknown type, which leaves ERROR_SUCCESS, from a failed call.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FileObject* f = FileFrom(file);
  if (f == nullptr) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  memset(info, 0, sizeof *info);
  info->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const uint64_t index = static_cast<uint64_t>(st.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) try {
  std::string name;
  if (!NativePath(path, &name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(name.c_str(), 0755) != 0) {
    int e = errno;
    // For mkdir, ENOENT means a missing parent, hence the path error instead of the general
    // table's file error.
    SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
} catch (const std::bad_alloc&) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) try {
  std::string text;
  if (data == nullptr || !NativePath(pattern, &text)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t slash = text.find_last_of('/');
  // "logs/a*.txt" splits into "logs" and "a*.txt"; "a*" searches "."; "/a*" keeps "/", which
  // substr would leave empty.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  bool found = false;
  // Building the entry's path can throw. The directory stream must be closed before the outer
  // handler turns that into an error code.
  try {
    while (struct dirent* e = readdir(d)) {
      // A pattern ending in a separator has an empty last component and matches nothing.
      if (leaf.empty() || !WildcardMatch(leaf.c_str(), e->d_name)) continue;
      struct stat st;
      // Follows links; an entry whose target is gone still counts as a match.
      const bool ok = stat((dir + "/" + e->d_name).c_str(), &st) == 0;
      FillFind(e->d_name, ok ? &st : nullptr, data);
      found = true;
      break;
    }
  } catch (...) {
    closedir(d);
    throw;
  }
  closedir(d);
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return pal_internal::Register(new FindObject);
} catch (const std::bad_alloc&) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

BOOL FindClose(HANDLE find) {
  if (!pal_internal::Unregister(find, HandleKind::kFind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle is the address of the HandleObject base, so it must be cast back to that type
  // first.
  delete static_cast<FindObject*>(static_cast<HandleObject*>(find));
  return TRUE;
}
