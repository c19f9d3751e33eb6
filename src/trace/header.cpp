#include "trace/header.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace/clock.h"
#include "trace/state.h"

namespace QVTraceNS {

const char kTraceFormatVersion[] = "3.0.1";

namespace {

constexpr size_t kLineBuffer = 261;
constexpr size_t kLineLimit = 261;     // most lines: up to 260 characters
constexpr size_t kShortLimit = 260;    // product and date lines: up to 259 characters

const char kBuildDate[] = __DATE__;  // "Sep  7 2018"
const char kBuildTime[] = __TIME__;  // "17:34:51"

void WriteInstallationLine(CHeaderText& text) {
  // NETWORK is the default: a missing key, a missing value, another type or a nonzero number all
  // give it. Only a DWORD of 0 gives LOCAL.
  HKEY key = nullptr;
  bool local = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("SOFTWARE\\Policies\\Quenvora"), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, type = 0, size = sizeof value;
    // Type and size are both tested so that a short string or binary value is not taken for a
    // number.
    if (RegQueryValueExW(key, W("NetworkSupport"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value == 0) {
      local = true;
    }
    RegCloseKey(key);
  }
  text.Line(kLineLimit, local ? "installation: LOCAL\r\n" : "installation: NETWORK\r\n");
}

}  // namespace

CHeaderText::CHeaderText() : data_(nullptr), size_(0), capacity_(0) {}
CHeaderText::~CHeaderText() { free(data_); }

void CHeaderText::Append(const char* text, size_t n) {
  if (size_ + n > capacity_) {
    // Capacity starts at 1024 and doubles until the text fits: with 1000 bytes held, adding 100
    // needs 1100 and grows the buffer to 2048.
    size_t cap = capacity_ ? capacity_ : 1024;
    while (cap < size_ + n) cap *= 2;
    char* grown = static_cast<char*>(realloc(data_, cap));
    // A failed realloc leaves the old block valid, so data_ and the lines already gathered stay
    // usable.
    if (grown == nullptr) return;  // out of memory: the line is lost, the header goes on
    data_ = grown;
    capacity_ = cap;
  }
  memcpy(data_ + size_, text, n);
  size_ += n;
}

void CHeaderText::Line(size_t limit, const char* format, ...) {
  char line[kLineBuffer] = {};
  if (limit > sizeof line) limit = sizeof line;
  va_list args;
  va_start(args, format);
  int needed = vsnprintf(line, limit, format, args);
  va_end(args);
  if (needed < 0) return;
  // vsnprintf returns the length the whole text needs, without the terminator, so a result equal
  // to limit is already cut. With limit 261, 260 characters fit whole; a text of 300 keeps
  // characters 0 to 257, gets CR LF at 258 and 259, and is appended as 260 bytes.
  size_t n = static_cast<size_t>(needed);
  if (n >= limit) {
    line[258] = '\r';
    line[259] = '\n';
    n = 260;
  }
  Append(line, n);
}

// The header's lines are part of the trace format and stay spelt as readers know them:
// "OS: Windows7", "Server2008" and the others without a space, "Trace Ver:", a lower-case
// "installation:", "Product: %s ERROR(0x%X)" without the semicolon of the version lines.
void FormatOsLine(DWORD platform, DWORD major, DWORD minor, BYTE product_type, char* line, size_t size) {
  const char* fixed = nullptr;
  // Version 6.1 gives Windows7 whatever the product type; 6.0 is split by it, 1 being a
  // workstation. The bare major 5 test must stay after those for minor 1 and 2, or it would take
  // them too. A pair not listed, such as 10.0, is written out as Major:10 Minor:0.
  if (platform == 2 && major == 6 && minor == 1) fixed = "OS: Windows7\r\n";
  else if (platform != 2) fixed = nullptr;
  else if (major == 6 && minor == 0) fixed = product_type != 1 ? "OS: Server2008\r\n" : "OS: WindowsVista\r\n";
  else if (major == 5 && minor == 1) fixed = "OS: WindowsXP\r\n";
  else if (major == 5 && minor == 2) fixed = "OS: Server2003\r\n";
  else if (major == 5) fixed = "OS: Windows2000\r\n";
  if (fixed != nullptr) snprintf(line, size, "%s", fixed);
  else snprintf(line, size, "OS: UNKNOWN OS(Major:%d Minor:%d)\r\n", static_cast<int>(major), static_cast<int>(minor));
}

void WriteOsLines(CHeaderText& text) {
  OSVERSIONINFOEXA info;
  // If the version call fails and fills nothing, the zeros give the UNKNOWN OS line and an empty
  // service pack.
  memset(&info, 0, sizeof info);
  // Must be set before the call: the size tells Windows that the extended structure, which holds
  // wProductType, is wanted.
  info.dwOSVersionInfoSize = sizeof info;
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
  char line[kLineBuffer];
  FormatOsLine(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.wProductType, line, sizeof line);
  text.Append(line, strlen(line));
  info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';
  text.Line(kLineLimit, "ServicePack: %s\r\n", info.szCSDVersion);
}

bool WriteFileVersionLine(CHeaderText& text) {
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, UINT*);
  using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  HMODULE version = LoadLibraryW(W("Version.dll"));
  if (version == nullptr) return false;
  bool ok = false;
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueA")));
  auto get_size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoSizeA")));
  auto get_info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoA")));
  char path[kLineBuffer] = {};
  if (query != nullptr && get_size != nullptr && get_info != nullptr && GetModuleFileNameA(TraceState().ModuleHandle(), path, sizeof path) != 0) {
    path[sizeof path - 1] = '\0';
    DWORD size = get_size(path, nullptr);
    if (size != 0) {
      char stack[1024];
      // Resources of up to 1024 bytes use the stack; only a larger one is allocated, and only that
      // one is freed below.
      void* buffer = size <= sizeof stack ? stack : malloc(size);
      if (buffer != nullptr) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixed_size = 0;
        // The query returns a pointer into buffer, so the line has to be formatted before buffer
        // is freed.
        if (get_info(path, 0, size, buffer) &&
            query(buffer, "\\", reinterpret_cast<LPVOID*>(&fixed), &fixed_size) && fixed != nullptr &&
            fixed_size >= sizeof(VS_FIXEDFILEINFO)) {
          // Each 32-bit half packs two numbers: an MS of 0x00030001 prints as 3.1, and the LS half
          // supplies the last two.
          text.Line(kLineLimit, "FileVersion: %d.%d.%d.%d\r\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
          ok = true;
        }
        if (buffer != stack) free(buffer);
      }
    }
  }
  // Unloaded last, since the three function pointers lead into this library.
  FreeLibrary(version);
  return ok;
}

DWORD WriteProductLines(CHeaderText& text) {
  HKEY products = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quenvora\\Products", 0, KEY_READ, &products) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  // count is both the index of the next subkey and the result. A subkey that cannot be opened gets
  // an ERROR line and still counts, because continue runs the increment.
  for (;; ++count) {
    char name[260] = {};
    if (RegEnumKeyA(products, count, name, sizeof name) != ERROR_SUCCESS) break;
    name[sizeof name - 1] = '\0';
    HKEY product = nullptr;
    LSTATUS rc = RegOpenKeyExA(products, name, 0, KEY_READ, &product);
    if (rc != ERROR_SUCCESS) {
      text.Line(kShortLimit, "Product: %s ERROR(0x%X)\r\n", name, static_cast<unsigned>(rc));
      continue;
    }
    char version[kLineBuffer] = {};
    // One less than the zeroed buffer, so a value stored without a terminator still ends in a zero
    // byte.
    DWORD size = 260;
    DWORD type = 0;
    rc = RegQueryValueExA(product, "Version", nullptr, &type, reinterpret_cast<BYTE*>(version), &size);
    if (rc == ERROR_SUCCESS) text.Line(kShortLimit, "Product: %s; Version: %s\r\n", name, version);
    else text.Line(kShortLimit, "Product: %s; Version: ERROR(0x%X)\r\n", name, static_cast<unsigned>(rc));
    RegCloseKey(product);
  }
  RegCloseKey(products);
  return count;
}

void BuildTraceHeader(CHeaderText& text) {
  text.Line(kLineLimit, "trace3\r\n");
  text.Line(kLineLimit, "Compiled: %s %s\r\n", kBuildDate, kBuildTime);
  WriteOsLines(text);
  char machine[kLineBuffer] = {};
  DWORD size = 260;
  if (!GetComputerNameA(machine, &size)) machine[0] = '\0';
  machine[sizeof machine - 1] = '\0';
  text.Line(kLineLimit, "Machine name: %s\r\n", machine);
  text.Line(kLineLimit, "Trace Ver: %s\r\n", kTraceFormatVersion);
  if (!WriteFileVersionLine(text)) text.Line(kLineLimit, "FileVersion: UNKNOWN\r\n");
  // Zero also covers a Products key that could not be opened.
  if (WriteProductLines(text) == 0) text.Line(kLineLimit, "No Kovirel products found\r\n");
  WriteInstallationLine(text);
  SYSTEMTIME now;
  TraceLocalTime(&now);
  text.Line(kShortLimit, "%02d/%02d/%04d %02d:%02d:%02d.%03d\r\n", now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute,
            now.wSecond, now.wMilliseconds);
  text.Line(kLineLimit, ".\r\n");
}

void WriteTraceHeader(HANDLE file) {
  CHeaderText text;
  BuildTraceHeader(text);
  DWORD written = 0;
  // What the write answers is not examined: nothing of the header is reported, and the
  // records are appended after whatever it left (a header cut short by a full disk still
  // ends before the first record's bytes).
  if (text.size() != 0) (void)WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace QVTraceNS
