// Trace records: 32-bit thread id, 8-bit type, 16-bit payload length n, then n payload
// bytes (8-bit text, no NUL); little-endian and packed, n + 7 bytes in all. In the file the
// payload is enciphered (cipher.h); the 7 leading bytes never are.
#ifndef QV_TRACE_RECORD_H
#define QV_TRACE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "pal/pal.h"

namespace QVTraceNS {

constexpr uint8_t kEnterRecord = 0x3E;         // '>' the scope's name, at most 99 bytes
constexpr uint8_t kLeaveRecord = 0x3C;         // '<' no payload
constexpr uint8_t kMessageRecord = 0x55;       // 'U' formatted message, UTF-8, at most 399 bytes
constexpr uint8_t kErrorRecord = 0x45;         // 'E' "<code> <text>", at most 260 bytes
constexpr uint8_t kDateRecord = 0x74;          // 't' "MM/DD/YY"
constexpr uint8_t kTimeRecord = 0x54;          // 'T' "hh:mm:ss.mmm"
constexpr uint8_t kContinuationRecord = 0x4E;  // 'N' "MM-DD-YYYY", first record of a continued file

constexpr size_t kRecordHeaderSize = 7;

// The stack buffer for a record with an n-byte payload: n + 7 rounded up to 16.
constexpr size_t RecordBufferSize(size_t n) { return (n + kRecordHeaderSize + 15) / 16 * 16; }

// Lays out a record of the calling thread in buffer (room for n + 7 bytes, n the length of
// text; 0 for a null text) and returns its size, n + 7.
size_t BuildTraceRecord(uint8_t* buffer, uint8_t type, const char* text);
size_t BuildTraceRecord(uint8_t* buffer, uint8_t type, const char* text, size_t n);

}  // namespace QVTraceNS

#endif
