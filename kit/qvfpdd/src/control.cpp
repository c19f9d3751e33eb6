// The control interface tests use to shape the simulated readers and to read what the
// entry points received.
#include <string>

#include "qvfpdd_kit.h"
#include "sim.h"

// Pastes the name onto the qvfpdd_ctl_ prefix. Both macros have to be defined before the include
// that follows them.
#define KIT_CTL(n) qvfpdd_ctl_##n
#define KIT_CTL_API QVFPDD_CTL_API
#include "kit_control_api.inc"

using qvfpdd::Simulator;

extern "C" {

// Returns 0 on success, -1 for a null text, or the number of the first bad line. A text that fails
// to parse leaves the running readers untouched.
QVFPDD_CTL_API int qvfpdd_ctl_configure(const char* text) {
  if (text == nullptr) return -1;
  qvfpdd::Config c;
  int bad = 0;
  if (!qvfpdd::ParseConfig(text, &c, &bad)) return bad;
  Simulator::Instance().Configure(std::move(c));
  return 0;
}

QVFPDD_CTL_API int qvfpdd_ctl_reader_count(void) { return Simulator::Instance().ReaderCount(); }

QVFPDD_CTL_API int qvfpdd_ctl_set_device_record(int reader, const void* record, uint32_t length) {
  return Simulator::Instance().SetDeviceRecord(reader, record, length) ? 0 : -1;
}

QVFPDD_CTL_API int qvfpdd_ctl_set_capabilities_record(int reader, const void* record, uint32_t length) {
  return Simulator::Instance().SetCapabilitiesRecord(reader, record, length) ? 0 : -1;
}

QVFPDD_CTL_API int qvfpdd_ctl_place_finger(int reader, uint32_t impression) {
  return Simulator::Instance().PlaceFinger(reader, impression) ? 0 : -1;
}

// Blocks without a time limit. It returns the number of waiting captures, or -1 for a bad index or
// when the readers are replaced or shut down meanwhile.
QVFPDD_CTL_API int qvfpdd_ctl_wait_for_captures(int reader, int count) {
  return Simulator::Instance().WaitForCaptures(reader, count);
}

}  // extern "C"
