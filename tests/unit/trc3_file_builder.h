// Trace files made byte by byte for the tests of the trace file reader and the views built on
// it: header text, records (payloads enciphered with the built-in key), raw bytes, a cut.
#ifndef QV_TESTS_UNIT_TRC3_FILE_BUILDER_H
#define QV_TESTS_UNIT_TRC3_FILE_BUILDER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "trace/cipher.h"
#include "trc3_reader.h"

namespace qvtest {

class FileBuilder {
 public:
  FileBuilder& Header(const std::string& lines) { return Append(lines); }
  FileBuilder& Record(uint32_t thread, char type, const std::string& payload) {
    bytes_ += RecordBytes(thread, type, payload);
    return *this;
  }
  FileBuilder& Append(const std::string& raw) {
    bytes_ += raw;
    return *this;
  }
  FileBuilder& Cut(size_t n) {
    bytes_.resize(bytes_.size() - n);
    return *this;
  }
  trc3::Trace Parse() const {
    return trc3::Parse(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), QVTraceNS::DefaultTraceKey());
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }
  bool Write(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    return fclose(f) == 0 && ok;
  }

  // One record as the file holds it.
  static std::string RecordBytes(uint32_t thread, char type, const std::string& payload) {
    std::string p = payload;
    if (!p.empty()) QVTraceNS::EncipherPayload(reinterpret_cast<uint8_t*>(&p[0]), p.size());
    const char head[7] = {static_cast<char>(thread), static_cast<char>(thread >> 8), static_cast<char>(thread >> 16),
                          static_cast<char>(thread >> 24), type, static_cast<char>(p.size()), static_cast<char>(p.size() >> 8)};
    return std::string(head, 7) + p;
  }

 private:
  std::string bytes_;
};

}  // namespace qvtest

#endif
