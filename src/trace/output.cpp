#include "trace/output.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "trace/clock.h"
#include "trace/header.h"
#include "trace/naming.h"
#include "trace/record.h"
#include "trace/registry_values.h"
#include "trace/state.h"

namespace QVTraceNS {

namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The last component of the name is opened as it stands, never through a link: where the
// trace directory is shared, a link planted at the trace file's name must not let the
// module empty or append to a file of its user's elsewhere.
constexpr DWORD kFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, in one
// piece, whatever other processes write meanwhile.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The bytes that got out (all of them, or what a failing write let through).
size_t WriteAll(HANDLE file, const void* data, size_t size) {
  DWORD written = 0;
  if (WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) return size;
  return written < size ? written : size;
}

// A file on disk, not a device, pipe, directory or link (a link opened as itself), with no
// name but this one: a hard link planted at the trace file's name is a second name of a file
// of someone else's, refused as a symbolic link is. Its identity goes to *info.
bool IsPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(file, info)) return false;
  return (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         info->nNumberOfLinks == 1;
}

// file when it is a plain file; otherwise it is closed.
HANDLE KeepPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  if (IsPlainFile(file, info)) return file;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the trace file for appending: disposition OPEN_ALWAYS continues (or creates) it,
// CREATE_ALWAYS empties (or creates) it. Both forms get a handle that can only append.
// A name that is a link (symbolic or hard), a pipe, a device or a directory gives
// INVALID_HANDLE_VALUE without touching what lies behind it, and opening never waits on a pipe.
HANDLE OpenTraceFile(const WCHAR* name, DWORD disposition) {
  BY_HANDLE_FILE_INFORMATION info;
  if (disposition != CREATE_ALWAYS) {
    return KeepPlainFile(CreateFileW(name, kAppendAccess, kShare, nullptr, OPEN_ALWAYS, kFlags, nullptr), &info);
  }
  // Emptying the file needs write access; the handle kept for the records must not have it,
  // or it would write at its own position. Open both, the second while the first still holds
  // the file; the file is emptied only once it has been checked (CREATE_ALWAYS would empty
  // the target of a hard link before any check), through the handle checked.
  // FILE_READ_ATTRIBUTES, which GENERIC_WRITE lacks, lets the check read the attributes.
  HANDLE truncating = KeepPlainFile(
      CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_ALWAYS, kFlags, nullptr), &info);
  if (truncating == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (SetEndOfFile(truncating)) {
    BY_HANDLE_FILE_INFORMATION kept;
    file = KeepPlainFile(CreateFileW(name, kAppendAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr), &kept);
    // A name moved meanwhile to another file gets no records.
    if (file != INVALID_HANDLE_VALUE && !SameFile(info, kept)) {
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
    }
  }
  CloseHandle(truncating);
  return file;
}

// The key the registry value "TraceKey" of an open tracing key (or null) names.
CTraceKey ReadTraceKey(HKEY key) {
  CTraceKey result = DefaultTraceKey();
  WCHAR text[MAX_PATH];
  if (!ReadString(key, W("TraceKey"), text)) return result;
  char narrow[MAX_PATH];
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < sizeof narrow; ++i) {
    // Only ASCII can form a key; anything else makes the text invalid.
    narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  narrow[i] = '\0';
  ParseTraceKey(narrow, &result);
  return result;
}

}  // namespace

CFileOutput::CFileOutput(DWORD settings)
    : file_(INVALID_HANDLE_VALUE), name_{}, key_(DefaultTraceKey()), tail_{}, tail_size_(0) {
  HKEY key = OpenTracingKey();
  if (!BuildTraceFileName(key, name_)) {
    name_[0] = 0;
    CloseKey(key);
    return;
  }
  const DWORD disposition = (settings & kNewFileAlwaysBit) ? CREATE_ALWAYS : OPEN_ALWAYS;
  key_ = ReadTraceKey(key);
  CloseKey(key);
  file_ = OpenTraceFile(name_, disposition);
  if (file_ == INVALID_HANDLE_VALUE) return;
  DWORD high = 0;
  DWORD low = GetFileSize(file_, &high);
  if (low == 0 && high == 0) {
    WriteTraceHeader(file_);
  } else {
    SYSTEMTIME now;
    TraceLocalTime(&now);
    char text[32];
    // "%02d" of the full year is the format's own: 7 September 2018 gives "09-07-2018".
    snprintf(text, sizeof text, "%02d-%02d-%02d", now.wMonth, now.wDay, now.wYear);
    uint8_t record[RecordBufferSize(sizeof text)];
    size_t size = BuildTraceRecord(record, kContinuationRecord, text);
    EncipherPayload(key_, record + kRecordHeaderSize, size - kRecordHeaderSize);
    Append(record, size);
  }
}

CFileOutput::~CFileOutput() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void CFileOutput::Write(uint8_t* record, size_t size) {
  if (file_ == INVALID_HANDLE_VALUE || record == nullptr || size < kRecordHeaderSize) return;
  size_t n = static_cast<size_t>(record[5]) | (static_cast<size_t>(record[6]) << 8);
  if (n > size - kRecordHeaderSize) n = size - kRecordHeaderSize;
  if (n != 0) EncipherPayload(key_, record + kRecordHeaderSize, n);
  // One write per record, not flushed; a failed write is not retried.
  Append(record, size);
}

void CFileOutput::Append(const uint8_t* bytes, size_t size) {
  if (tail_size_ != 0) {
    const size_t done = WriteAll(file_, tail_, tail_size_);
    if (done < tail_size_) {
      // Still full: this record is dropped, the tail waits for the next one.
      memmove(tail_, tail_ + done, tail_size_ - done);
      tail_size_ -= done;
      return;
    }
    tail_size_ = 0;
  }
  const size_t done = WriteAll(file_, bytes, size);
  if (done != 0 && done < size && size - done <= sizeof tail_) {
    memcpy(tail_, bytes + done, size - done);
    tail_size_ = size - done;
  }
}

COutput* ChooseSink(DWORD settings) {
  const DWORD to_file = kDoTraceBit | kTraceToFileBit;
  if ((settings & to_file) == to_file) return new (std::nothrow) CFileOutput(settings);
  return new (std::nothrow) CNoOutput;
}

void WriteTraceRecord(uint8_t* record, size_t size) {
  CTraceState& state = TraceState();
  if (record == nullptr || state.SinkClosed()) return;
  if (state.Sink() == nullptr) state.SetSink(ChooseSink(state.SettingsWord()));
  if (state.Sink() != nullptr) state.Sink()->Write(record, size);
}

void WriteTimeStamp() {
  SYSTEMTIME now;
  TraceLocalTime(&now);
  SYSTEMTIME& last = TraceState().LastWrittenTime();
  char text[261];
  if (now.wYear != last.wYear || now.wMonth != last.wMonth || now.wDay != last.wDay) {
    snprintf(text, sizeof text, "%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
    // Room for any WORD values, not only those of a real date.
    uint8_t record[RecordBufferSize(32)];
    WriteTraceRecord(record, BuildTraceRecord(record, kDateRecord, text));
  } else if (now.wHour == last.wHour && now.wMinute == last.wMinute && now.wSecond == last.wSecond &&
             now.wMilliseconds == last.wMilliseconds) {
    return;
  }
  snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  uint8_t record[RecordBufferSize(32)];
  WriteTraceRecord(record, BuildTraceRecord(record, kTimeRecord, text));
  last = now;
}

void CTraceState::Unload() {
#if defined(_WIN32)
  delete sink_;
  sink_ = nullptr;
  sink_closed_ = true;
#else
  {
    CTraceLock lock;
    sink_closed_ = true;
    delete sink_;
    sink_ = nullptr;
  }
#endif
  if (process_mutex_ != nullptr) CloseHandle(process_mutex_);
  process_mutex_ = nullptr;
#if defined(_WIN32)
  DeleteCriticalSection(&lock_);
#endif
}

void CTraceState::Reset() {
  CTraceLock lock;
  delete sink_;
  sink_ = nullptr;
  sink_closed_ = false;
  settings_word_.store(kLoadSettingsWord);
  verbosity_ = 0;
  component_enabled_ = true;
  last_settings_read_.store(0);
  last_written_time_ = SYSTEMTIME{};
  session_id_ = 0;
  session_id_known_ = false;
}

}  // namespace QVTraceNS
