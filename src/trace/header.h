// The text header at the start of a new trace file: CR LF lines saying which build wrote
// the file, on which system and machine, which products are installed, how the
// installation is set up and when tracing began; the line ".\r\n" ends it. The header is
// assembled first and written with one write, so that records another process appends at
// the same moment cannot fall between its lines.
#ifndef QV_TRACE_HEADER_H
#define QV_TRACE_HEADER_H

#include <stddef.h>

#include "pal/pal.h"

namespace QVTraceNS {

// The header text being assembled.
class CHeaderText {
 public:
  CHeaderText();
  ~CHeaderText();
  CHeaderText(const CHeaderText&) = delete;
  CHeaderText& operator=(const CHeaderText&) = delete;

  // Formats one line (its CR LF included in format) into a line of at most limit - 1
  // characters; a line that does not fit keeps its first 258 characters and ends in CR LF.
  void Line(size_t limit, const char* format, ...);
  void Append(const char* text, size_t n);

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t size_;
  size_t capacity_;
};

// The format version written into the header.
extern const char kTraceFormatVersion[];  // "3.0.1"

void WriteTraceHeader(HANDLE file);
// The whole header as WriteTraceHeader writes it.
void BuildTraceHeader(CHeaderText& text);

// Lines 3 and 4: the OS line from GetVersionExA and "ServicePack: <text>".
void WriteOsLines(CHeaderText& text);
// "FileVersion: a.b.c.d" from this module's version resource (read through Version.dll);
// false, with nothing written, when there is none.
bool WriteFileVersionLine(CHeaderText& text);
// One line per subkey of HKLM\SOFTWARE\Quenvora\Products; returns the number of subkeys.
DWORD WriteProductLines(CHeaderText& text);
// The OS line for these version numbers.
void FormatOsLine(DWORD platform, DWORD major, DWORD minor, BYTE product_type, char* line, size_t size);

}  // namespace QVTraceNS

#endif
