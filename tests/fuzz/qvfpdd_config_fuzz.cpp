// The stand-in reader library's configuration text on any bytes: it parses or names a line,
// never crashes, and what it accepts stays within the limits the simulation relies on (a
// reader may have no resolution at all: it then captures at 500 ppi).
#include <string>

#include "fuzz_check.h"
#include "sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvfpdd::Config config;
  int bad_line = 0;
  if (!qvfpdd::ParseConfig(text, &config, &bad_line)) {
    QV_FUZZ_CHECK(bad_line >= 1);
    return 0;
  }
  for (const qvfpdd::ReaderConfig& r : config.readers) {
    QV_FUZZ_CHECK(r.width >= 16 && r.width <= 2000 && r.height >= 16 && r.height <= 2000);
    for (uint32_t res : r.resolutions) QV_FUZZ_CHECK(res >= 1 && res <= 0xFFFF);
    QV_FUZZ_CHECK(r.info.name[sizeof r.info.name - 1] == '\0');
  }
  return 0;
}
