#include "trace/record.h"

#include <string.h>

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

}  // namespace QVTraceNS
