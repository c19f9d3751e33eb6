// Files and directories. Paths are wide strings taken as UTF-8 file names; both '/' and '\'
// separate directories. Share modes are enforced between the handles of this process (a
// second open that conflicts fails with ERROR_SHARING_VIOLATION and truncates nothing);
// other processes are not held off, as Linux keeps no such modes, and FILE_SHARE_DELETE
// changes nothing (a Linux file can always be unlinked). A handle with FILE_APPEND_DATA but
// without FILE_WRITE_DATA (GENERIC_WRITE includes both) is opened O_APPEND: each write lands
// whole at the end of the file, even with other processes appending. Flags this layer does
// not implement (overlapped, no buffering, delete on close, a template file) fail with
// ERROR_NOT_SUPPORTED rather than being ignored.
//
// FILE_FLAG_OPEN_REPARSE_POINT does not follow a symbolic link in the last component; since
// a Linux link cannot be opened for writing as itself, such an open fails with
// ERROR_CANT_ACCESS_FILE (and neither creates, empties nor touches the link's target).
// Opening never waits for the other end of a pipe, as on Windows: a pipe without a reader
// fails with ERROR_PIPE_NOT_CONNECTED. A new file is made rw-r--r-- and a new directory
// rwxr-xr-x (the umask may take more away): like the creator-owner access Windows gives a
// new file, only its owner may write it. Security attributes are not implemented.
#ifndef QV_PAL_POSIX_FILE_H
#define QV_PAL_POSIX_FILE_H

#include "handle.h"
#include "types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_ATTRIBUTES 0x0080u

#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u

#define FILE_TYPE_UNKNOWN 0u
#define FILE_TYPE_DISK 1u
#define FILE_TYPE_CHAR 2u
#define FILE_TYPE_PIPE 3u

#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#ifndef ERROR_PIPE_NOT_CONNECTED
#define ERROR_PIPE_NOT_CONNECTED 233L
#endif
#ifndef ERROR_CANT_ACCESS_FILE
#define ERROR_CANT_ACCESS_FILE 1920L
#endif

typedef struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

typedef struct OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE template_file);
// Writes everything or fails (ERROR_DISK_FULL, ERROR_ACCESS_DENIED for a handle without
// write access); *written says how much got out either way. Test seam: a host function
// `long qv_test_file_write(const void* data, DWORD size)` returning n >= 0 lets only the
// first n bytes out and then fails with ERROR_DISK_FULL (a full disk); -1 writes normally.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
// Ends the file at the handle's current position (ERROR_ACCESS_DENIED without write access).
BOOL SetEndOfFile(HANDLE file);
// FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a character device, FILE_TYPE_PIPE
// for a pipe or socket, FILE_TYPE_UNKNOWN for anything else (a block device) or a bad handle.
DWORD GetFileType(HANDLE file);
// Attributes (FILE_ATTRIBUTE_NORMAL or FILE_ATTRIBUTE_DIRECTORY), size, link count, and the
// device and inode as volume serial number and file index; times are left 0.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
// ERROR_ALREADY_EXISTS when the name exists (as a directory or a file), ERROR_PATH_NOT_FOUND
// when its parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
// pattern: a directory, a separator and a last component with '*' and '?' wildcards
// (matched case-sensitively, as Linux names are); "." and ".." match as on Windows. Only
// the first match is reported: the module asks whether there is one (FindNextFileW is not
// part of the layer).
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

#endif
