// The shared front of the kit's reader libraries. reader_front.cpp defines the 21 entry
// points of the reader interface once: each tells the library's backend that it began,
// records the call for the test control (in a library that keeps it), checks its arguments
// and records as the interface requires, and only then hands the call to the backend. A
// reader library is a backend only: it implements ReaderBackend and defines
// TheReaderBackend(); the front is compiled into it (kit_reader_front), so building with
// QVFPDD_OMIT_<name> (for instance QVFPDD_OMIT_led_ctrl) leaves qvfpdd_<name> out, for the
// loading tests' variants.
//
// What the front checks, before any state of the library: null pointers, the size words of
// the records the interface fixes (device information, capture settings and result), the
// open flags, the capture's image format and finger position. The backend checks the
// library's state (initialised, the handle open) and negotiates the sizes only it knows.
#ifndef QV_KIT_READER_FRONT_H
#define QV_KIT_READER_FRONT_H

#include <stdint.h>

#include "reader_entry_points.h"

namespace kit {

// The largest finger position a capture may write into its image record (0 unknown, 1..10).
constexpr uint32_t kMaxFingerPosition = 10;

class ReaderBackend {
 public:
  // Every entry point begins here, with its exported name.
  virtual void Begin(const char* fn) = 0;
  // True when the library keeps the test control's call records and scripts
  // (kit_control.h): the front then records every call and lets scripts answer it.
  virtual bool Scripted() const = 0;

  virtual int32_t Init() = 0;
  virtual int32_t Exit() = 0;
  // records: *count device-information records, each of the right size.
  virtual int32_t QueryDevices(uint32_t* count, qvfpdd_device_info* records) = 0;
  // name and handle are not null; flags hold QVFPDD_OPEN_EXCLUSIVE at most.
  virtual int32_t Open(const char* name, uint32_t flags, qvfpdd_handle* handle) = 0;
  virtual int32_t Close(qvfpdd_handle handle) = 0;
  // status / caps are not null.
  virtual int32_t Status(qvfpdd_handle handle, qvfpdd_status* status) = 0;
  virtual int32_t Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps) = 0;
  // settings and result are records of their size, image_size is not null, the format is
  // one of the two image record formats and the finger position at most kMaxFingerPosition.
  // wait_ms: qvfpdd_capture's option; a stream image waits QVFPDD_WAIT_FOREVER.
  virtual int32_t Capture(qvfpdd_handle handle, const qvfpdd_capture_settings* settings, uint32_t wait_ms,
                          bool stream, qvfpdd_capture_result* result, uint32_t* image_size, uint8_t* image) = 0;
  virtual int32_t CaptureAsync(qvfpdd_handle handle) = 0;
  virtual int32_t Cancel(qvfpdd_handle handle) = 0;
  virtual int32_t StartStream(qvfpdd_handle handle) = 0;
  virtual int32_t StopStream(qvfpdd_handle handle) = 0;
  virtual int32_t Reset(qvfpdd_handle handle) = 0;
  virtual int32_t Calibrate(qvfpdd_handle handle) = 0;
  // config: qvfpdd_led_config, else qvfpdd_led_ctrl.
  virtual int32_t Led(qvfpdd_handle handle, uint32_t led, uint32_t value, bool config) = 0;
  // The bytes are the caller's; a library may write into them.
  virtual int32_t SetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* bytes) = 0;
  virtual int32_t GetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* buffer) = 0;

 protected:
  ~ReaderBackend() = default;
};

// The library's one backend; defined by each reader library.
ReaderBackend& TheReaderBackend();

// The size negotiation of a record whose size the library decides: true when a record of
// *size bytes holds `needed`; otherwise false with `needed` written back, and the call then
// answers QVFPDD_MORE_DATA.
inline bool RecordHolds(uint32_t* size, uint32_t needed) {
  if (*size >= needed) return true;
  *size = needed;
  return false;
}

}  // namespace kit

#endif
