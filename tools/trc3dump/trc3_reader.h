// Reading .trc3 trace files: text headers, records with deciphered payloads, and a view of
// the records per thread with their scope nesting. Files written by several processes
// (several headers, continuation records, records of many threads interleaved) and files
// whose last record was cut short are read without complaint; bytes that are neither a
// record nor a header end the reading, and the place is reported.
#ifndef QV_TOOLS_TRC3_READER_H
#define QV_TOOLS_TRC3_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "trace/cipher.h"

namespace trc3 {

using Key = QVTraceNS::CTraceKey;

// The record types, by their type byte.
constexpr char kEnter = '>';
constexpr char kLeave = '<';
constexpr char kMessage = 'U';
constexpr char kError = 'E';
constexpr char kDate = 't';
constexpr char kTime = 'T';
constexpr char kContinuation = 'N';

struct Record {
  size_t offset = 0;     // of its first byte in the file
  uint32_t thread = 0;
  char type = 0;
  std::string payload;   // deciphered
  std::string date;      // the latest date before it in the file ("MM/DD/YY"), if any
  std::string time;      // the latest time before it in the file ("hh:mm:ss.mmm"), if any
};

struct Header {
  size_t offset = 0;
  std::vector<std::string> lines;  // without their CR LF; the closing "." not included
  bool complete = false;           // the closing "." line was found
};

struct Trace {
  std::vector<Header> headers;
  std::vector<Record> records;
  // The file ends inside a record (or a header); the place where it starts.
  bool truncated = false;
  size_t truncated_at = 0;
  // Bytes that are neither a record nor a header; reading stopped there.
  bool damaged = false;
  size_t damaged_at = 0;
};

// Parses size bytes of a trace file. Never fails; see Trace for what it reports.
Trace Parse(const uint8_t* data, size_t size, const Key& key);
// Reads and parses a file; false when it cannot be read. Reads the bytes the file holds when
// it is opened, so a file that a process is still appending to reads as it stood then (its
// last record possibly cut short).
bool ReadFile(const std::string& path, const Key& key, Trace* out);

struct Event {
  const Record* record;
  int depth;  // the scope depth at the record (an enter's depth is that of its scope)
};

struct ThreadView {
  uint32_t thread = 0;
  std::vector<Event> events;
  size_t enters = 0, leaves = 0, messages = 0, errors = 0, stamps = 0, continuations = 0;
  int max_depth = 0;
  size_t unmatched_leaves = 0;  // leaves with no open scope
  int open_at_end = 0;          // scopes still open after the last record
};

// The records grouped by thread, in order of each thread's first record.
std::vector<ThreadView> ByThread(const Trace& trace);

// The record type's name ("enter", "leave", ...), or "unknown".
const char* TypeName(char type);

// Payload text with control bytes shown as \xNN, so a damaged payload cannot upset a terminal.
std::string Printable(std::string_view s);

}  // namespace trc3

#endif
