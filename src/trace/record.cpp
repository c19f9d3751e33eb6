/*
 * Lays out trace records in the caller's buffer and writes the date and time records that precede
 * a trace point's own. WriteTimeStamp compares the local time with the last written one in the
 * shared trace state, and the trace lock keeps that comparison and the later update together.
 */
#include "trace/record.h"

#include <stdio.h>
#include <string.h>

#include "trace/clock.h"
#include "trace/output.h"
#include "trace/state.h"

namespace QVTraceNS {

size_t BuildTraceRecord(uint8_t* buffer, uint8_t type, const char* text, size_t n) {
  if (text == nullptr) n = 0;
  // The length field has 16 bits, so longer text is cut to 65535 bytes.
  if (n > 0xFFFF) n = 0xFFFF;
  DWORD tid = GetCurrentThreadId();
  buffer[0] = static_cast<uint8_t>(tid);
  buffer[1] = static_cast<uint8_t>(tid >> 8);
  buffer[2] = static_cast<uint8_t>(tid >> 16);
  buffer[3] = static_cast<uint8_t>(tid >> 24);
  buffer[4] = type;
  buffer[5] = static_cast<uint8_t>(n);
  buffer[6] = static_cast<uint8_t>(n >> 8);
  if (n) memcpy(buffer + kRecordHeaderSize, text, n);
  return n + kRecordHeaderSize;
}

size_t BuildTraceRecord(uint8_t* buffer, uint8_t type, const char* text) {
  return BuildTraceRecord(buffer, type, text, text ? strlen(text) : 0);
}

void WriteTimeStamp() {
  SYSTEMTIME now;
  TraceLocalTime(&now);
  // A reference, so the assignment at the end updates the shared state.
  SYSTEMTIME& last = TraceState().LastWrittenTime();
  char text[261];
  // A new date also falls through to the time record, even if the time of day is unchanged.
  if (now.wYear != last.wYear || now.wMonth != last.wMonth || now.wDay != last.wDay) {
    snprintf(text, sizeof text, "%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
    // Room for any WORD values, not only those of a real date.
    uint8_t record[RecordBufferSize(32)];
    WriteTraceRecord(record, BuildTraceRecord(record, kDateRecord, text));
  } else if (now.wHour == last.wHour && now.wMinute == last.wMinute && now.wSecond == last.wSecond &&
             now.wMilliseconds == last.wMilliseconds) {
    // Records within the same millisecond share one time record.
    return;
  }
  snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  uint8_t record[RecordBufferSize(32)];
  WriteTraceRecord(record, BuildTraceRecord(record, kTimeRecord, text));
  last = now;
}

}  // namespace QVTraceNS
