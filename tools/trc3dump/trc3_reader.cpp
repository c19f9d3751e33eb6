/*
 * Splits the bytes of a trace file into text headers and binary records, and groups the records by
 * thread. ReadFile loads the file and hands the bytes to Parse, which walks them front to back and
 * at each position tries the header mark first, then a record. The first unknown type or cut
 * record ends the walk, and what was read before it is kept. ByThread works on the finished Trace
 * and keeps pointers into its records, so the Trace must outlive the views and stay unchanged.
 */
#include "trc3_reader.h"

#include <stdio.h>
#include <string.h>

#include <map>

namespace trc3 {

namespace {

constexpr char kHeaderMark[] = "trace3\r\n";
// Leaves out the terminating NUL, which is not in the file.
constexpr size_t kHeaderMarkSize = sizeof kHeaderMark - 1;
// Bytes before the payload: thread (4, low byte first), type (1), payload length (2, low byte
// first).
constexpr size_t kRecordHead = 7;

bool KnownType(uint8_t t) {
  return t == kEnter || t == kLeave || t == kMessage || t == kError || t == kDate || t == kTime || t == kContinuation;
}

// Reads a header at data[pos]; returns the position after it.
size_t ReadHeader(const uint8_t* data, size_t size, size_t pos, Header* header) {
  // The caller has only peeked at the mark, so "trace3" itself becomes the first of the lines.
  header->offset = pos;
  for (;;) {
    const void* found = memchr(data + pos, '\n', size - pos);
    if (found == nullptr) {
      // No line end is left: the remainder is kept as a last line and complete stays false, which
      // Parse reports as truncated.
      if (pos < size) header->lines.emplace_back(reinterpret_cast<const char*>(data + pos), size - pos);
      return size;
    }
    size_t end = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    size_t len = end - pos;
    // Lines ending in a bare LF are accepted as well as CR LF.
    if (len > 0 && data[end - 1] == '\r') --len;
    std::string line(reinterpret_cast<const char*>(data + pos), len);
    pos = end + 1;
    if (line == ".") {
      header->complete = true;
      return pos;
    }
    header->lines.push_back(std::move(line));
  }
}

}  // namespace

Trace Parse(const uint8_t* data, size_t size, const Key& key) {
  Trace trace;
  if (data == nullptr) size = 0;
  std::string date, time;
  size_t pos = 0;
  while (pos < size) {
    size_t left = size - pos;
    // Testing for a header first cannot swallow a record: the mark has "e" where a record has its
    // type, and that is not a known type.
    if (left >= kHeaderMarkSize && memcmp(data + pos, kHeaderMark, kHeaderMarkSize) == 0) {
      Header header;
      pos = ReadHeader(data, size, pos, &header);
      // Read before the header is moved into the vector. An incomplete header has used up the
      // data, so the loop then ends by itself.
      bool complete = header.complete;
      size_t at = header.offset;
      trace.headers.push_back(std::move(header));
      if (!complete) {
        trace.truncated = true;
        trace.truncated_at = at;
      }
      continue;
    }
    if (left < kRecordHead) {
      // Either the start of a record cut short or of a header cut short.
      bool header_start = memcmp(data + pos, kHeaderMark, left) == 0;
      // With four bytes or fewer the type is not there yet, so kEnter stands in and the tail
      // counts as truncated; with five or six the type byte decides.
      if (header_start || KnownType(left > 4 ? data[pos + 4] : kEnter)) {
        trace.truncated = true;
        trace.truncated_at = pos;
      } else {
        trace.damaged = true;
        trace.damaged_at = pos;
      }
      break;
    }
    uint8_t type = data[pos + 4];
    if (!KnownType(type)) {
      trace.damaged = true;
      trace.damaged_at = pos;
      break;
    }
    size_t n = static_cast<size_t>(data[pos + 5]) | (static_cast<size_t>(data[pos + 6]) << 8);
    // left is at least kRecordHead here, so the subtraction cannot wrap. Length bytes 34 12 (hex)
    // mean 0x1234, or 4660 payload bytes.
    if (n > left - kRecordHead) {
      trace.truncated = true;
      trace.truncated_at = pos;
      break;
    }
    Record r;
    r.offset = pos;
    r.thread = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
               (static_cast<uint32_t>(data[pos + 2]) << 16) | (static_cast<uint32_t>(data[pos + 3]) << 24);
    r.type = static_cast<char>(type);
    r.payload.assign(reinterpret_cast<const char*>(data + pos + kRecordHead), n);
    // Deciphered in place, and before the lines below copy the payload as the current date or
    // time. A date or time record therefore carries its own stamp.
    if (n) QVTraceNS::DecipherPayload(key, reinterpret_cast<uint8_t*>(&r.payload[0]), n);
    if (r.type == kDate) date = r.payload;
    if (r.type == kTime) time = r.payload;
    r.date = date;
    r.time = time;
    trace.records.push_back(std::move(r));
    pos += kRecordHead + n;
  }
  return trace;
}

bool ReadFile(const std::string& path, const Key& key, Trace* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // The size at opening bounds the reading: a writer appending faster than we read would
  // otherwise keep us reading for ever.
  int64_t size = -1;
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
  if (_fseeki64(f, 0, SEEK_SET) != 0) size = -1;
#else
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  if (fseeko(f, 0, SEEK_SET) != 0) size = -1;
#endif
  // The second test matters where size_t is narrower than 64 bits and the cast below would cut the
  // size.
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) {
    fclose(f);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = fread(bytes.data() + got, 1, bytes.size() - got, f);
    // A file that has become shorter since the size was taken ends the loop early; only the got
    // bytes are parsed.
    if (n == 0) break;
    got += n;
  }
  bool ok = !ferror(f);
  fclose(f);
  // On failure *out is left as it was.
  if (!ok) return false;
  *out = Parse(bytes.data(), got, key);
  return true;
}

std::vector<ThreadView> ByThread(const Trace& trace) {
  std::vector<ThreadView> views;
  // Holds positions and not pointers, because views may move its elements as it grows.
  std::map<uint32_t, size_t> index;
  std::map<uint32_t, int> depth;
  for (const Record& r : trace.records) {
    auto it = index.find(r.thread);
    if (it == index.end()) {
      it = index.emplace(r.thread, views.size()).first;
      views.emplace_back();
      views.back().thread = r.thread;
    }
    ThreadView& v = views[it->second];
    int& d = depth[r.thread];
    switch (r.type) {
      case kEnter:
        ++v.enters;
        // An enter is noted before the depth rises and a leave after it falls, so a pair shares
        // one depth. Enter A, enter B, message, leave B, leave A give 0, 1, 2, 1, 0, with
        // max_depth 2.
        v.events.push_back({&r, d});
        ++d;
        if (d > v.max_depth) v.max_depth = d;
        break;
      case kLeave:
        ++v.leaves;
        // A leave with nothing open is counted apart and the depth stays at 0, so later scopes
        // keep their right depth.
        if (d > 0) --d;
        else ++v.unmatched_leaves;
        v.events.push_back({&r, d});
        break;
      case kMessage: ++v.messages; v.events.push_back({&r, d}); break;
      case kError: ++v.errors; v.events.push_back({&r, d}); break;
      case kContinuation: ++v.continuations; v.events.push_back({&r, d}); break;
      default: ++v.stamps; v.events.push_back({&r, d}); break;
    }
  }
  for (ThreadView& v : views) v.open_at_end = depth[v.thread];
  return views;
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // As unsigned char, bytes from 0x80 up are not below 0x20 and pass through, which keeps UTF-8
  // text whole. An escape byte becomes the four characters \x1B.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const char* TypeName(char type) {
  switch (type) {
    case kEnter: return "enter";
    case kLeave: return "leave";
    case kMessage: return "message";
    case kError: return "error";
    case kDate: return "date";
    case kTime: return "time";
    case kContinuation: return "continuation";
    default: return "unknown";
  }
}

}  // namespace trc3
