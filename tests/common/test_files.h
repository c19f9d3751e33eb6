// Reading a whole file in a test: the bytes of a sample, empty when the file cannot be read
// (a test of data beside the clone skips on that).
#ifndef QV_TESTS_COMMON_TEST_FILES_H
#define QV_TESTS_COMMON_TEST_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace qvtest {

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

}  // namespace qvtest

#endif
