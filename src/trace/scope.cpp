#include "trace/trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "trace/message.h"
#include "trace/output.h"
#include "trace/record.h"
#include "trace/settings.h"
#include "trace/state.h"

namespace QVTraceNS {

CTraceScope::CTraceScope(const char* name) : entered_(false) {
  name_[0] = '\0';
  RefreshTraceSettings();
  if (TraceState().TraceOn()) Enter(name);
}

void CTraceScope::Enter(const char* name) {
  CTraceState& state = TraceState();
  CTraceLock lock;
  memset(name_, 0, sizeof name_);
  const char* given = name ? name : "????";
  size_t n = strnlen(given, sizeof name_ - 1);
  memcpy(name_, given, n);
  if (state.ScopeRecordsPass()) {
    WriteTimeStamp();
    uint8_t record[RecordBufferSize(sizeof name_ - 1)];
    WriteTraceRecord(record, BuildTraceRecord(record, kEnterRecord, name_, n));
    entered_ = true;
  }
}

// A scope that wrote its enter record writes its leave record, even when a refresh in
// another thread has since switched tracing off (or the verbosity or the component filter
// has changed): a lost leave would leave every later scope of the thread nested one deeper.
void CTraceScope::Leave() {
  CTraceLock lock;
  WriteTimeStamp();
  uint8_t record[RecordBufferSize(0)];
  WriteTraceRecord(record, BuildTraceRecord(record, kLeaveRecord, nullptr));
}

void CTraceScope::Message(const char* format, ...) {
  CTraceState& state = TraceState();
  DWORD word = state.SettingsWord();
  if (!(word & kDoTraceBit) || (word & kDoProfilingBit)) return;
  CTraceLock lock;
  if (!state.ScopeRecordsPass()) return;
  char text[kMessageLimit + 1];
  va_list args;
  va_start(args, format);
  bool ok = FormatMessageText(text, format, args);
  va_end(args);
  if (!ok) return;
  WriteTimeStamp();
  uint8_t record[RecordBufferSize(kMessageLimit)];
  WriteTraceRecord(record, BuildTraceRecord(record, kMessageRecord, text));
}

void CTraceScope::Error(const char* text, int32_t code) {
  if (!TraceState().TraceOn()) return;
  uint32_t bits = static_cast<uint32_t>(code);
  if (code >= 0 && (bits & 0x1FFF0000u) != 0x00090000u) return;
  CTraceLock lock;
  WriteTimeStamp();
  char line[261];
  snprintf(line, sizeof line, "%d %s", static_cast<int>(code), text ? text : "");
  uint8_t record[RecordBufferSize(sizeof line - 1)];
  WriteTraceRecord(record, BuildTraceRecord(record, kErrorRecord, line));
}

}  // namespace QVTraceNS
