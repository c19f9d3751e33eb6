// The simulated readers behind the stand-in's entry points: their configuration, the open
// handles, streams, parameters and the captures that wait for a finger. One process-wide
// instance; every member function locks it, and a waiting capture releases the lock while
// it waits so qvfpdd_cancel and the test control reach it from other threads. The entry
// points reach it through the shared reader front (backend.cpp), which has checked their
// arguments by then.
#ifndef QVFPDD_SIM_H
#define QVFPDD_SIM_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvfpdd_kit.h"

namespace qvfpdd {

struct ReaderConfig {
  qvfpdd_device_info info{};          // copied into query records from offset 4 on
  uint32_t flags[11] = {};            // capabilities words at offsets 4..43 (index = offset/4 - 1)
  std::vector<uint32_t> resolutions;  // first one is the reader's native resolution
  std::vector<uint8_t> raw_capabilities;  // when set: the whole capabilities answer, as is
  std::vector<uint8_t> vendor_data;   // status record bytes from offset 12
  uint32_t width = 300, height = 400; // image at the native resolution
  uint32_t finger_seed = 1;
  bool finger_present = true;         // a finger always lies on the reader
};

struct Config {
  std::vector<ReaderConfig> readers;
  bool scribble_parameters = false;   // overwrite the bytes given to qvfpdd_set_parameter
  struct ScriptLine {
    std::string fn;
    int32_t status;
    int64_t size;
    int when;
    int count;
  };
  std::vector<ScriptLine> scripts;    // applied to the test control when the config loads
};

// The built-in readers, used when no configuration was given.
Config DefaultConfig();
// Parses the text format of docs/kit-qvfpdd.md. False with *bad_line set when a line is wrong.
bool ParseConfig(const std::string& text, Config* out, int* bad_line);

struct CaptureRequest {
  uint32_t format = 0;
  uint32_t resolution = 0;       // 0: the reader's native one
  uint32_t finger_position = 0;
  uint32_t wait_ms = 0;          // QVFPDD_WAIT_FOREVER or a timeout
  bool stream = false;
};

struct CaptureOutcome {
  uint32_t result = QVFPDD_RESULT_NO_FINGER;
  uint32_t quality = 0;
  uint32_t width = 0, height = 0, resolution = 0, impression = 0, reader = 0;
  bool delivered = false;
};

class Simulator {
 public:
  static Simulator& Instance();
  // At unload: frees the instance unless a capture still waits in it (a thread blocked in the
  // library while the process ends); true when it was freed.
  static bool Release();

  void Configure(Config config);
  int ReaderCount();
  bool SetDeviceRecord(int reader, const void* record, uint32_t length);
  bool SetCapabilitiesRecord(int reader, const void* record, uint32_t length);
  bool PlaceFinger(int reader, uint32_t impression);
  int WaitForCaptures(int reader, int count);
  bool ScribbleParameters();

  int32_t Init();
  int32_t Exit();
  int32_t QueryDevices(uint32_t* count, qvfpdd_device_info* records);
  int32_t Open(const char* name, uint32_t flags, qvfpdd_handle* handle);
  int32_t Close(qvfpdd_handle handle);
  int32_t Capabilities(qvfpdd_handle handle, qvfpdd_capabilities* caps);
  int32_t Status(qvfpdd_handle handle, qvfpdd_status* status);
  int32_t Reset(qvfpdd_handle handle);
  int32_t Calibrate(qvfpdd_handle handle);
  int32_t StartStream(qvfpdd_handle handle);
  int32_t StopStream(qvfpdd_handle handle);
  int32_t Cancel(qvfpdd_handle handle);
  // Sizes the image, waits for a finger as the request says and writes the image record.
  int32_t Capture(qvfpdd_handle handle, const CaptureRequest& request, uint32_t* image_size, uint8_t* image,
                  CaptureOutcome* outcome);
  int32_t SetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, const uint8_t* bytes);
  int32_t GetParameter(qvfpdd_handle handle, uint32_t id, uint32_t count, uint8_t* buffer);
  int32_t Led(qvfpdd_handle handle, uint32_t led, uint32_t value, bool config);

 private:
  struct Reader {
    ReaderConfig cfg;
    int opened = 0;
    bool exclusive = false;
    bool streaming = false;
    std::deque<uint32_t> placed;  // impressions placed and not yet taken
    int waiting = 0;              // captures waiting for a finger
    uint64_t cancels = 0;         // bumped by every cancel
    uint32_t next_impression = 1;
    uint32_t calibrations = 0;
    std::map<uint32_t, std::vector<uint8_t>> params;
    std::map<uint32_t, uint32_t> leds;
  };
  Simulator();
  static Simulator*& Slot();
  void ApplyLocked(Config config);
  Reader* Find(qvfpdd_handle handle, int* index);
  // Under mu_: the status of a call on `handle` before any work (0 when it may go on), with
  // its reader (and that reader's index, when asked).
  int32_t Check(qvfpdd_handle handle, Reader** reader, int* index = nullptr);
  static void DefaultParameters(Reader* r, int index);

  std::mutex mu_;
  std::condition_variable cv_;
  Config config_;
  std::vector<Reader> readers_;
  std::map<qvfpdd_handle, int> handles_;
  uint64_t next_handle_ = 1;
  uint64_t generation_ = 0;  // bumped by configure and exit: waits end, handles die
  uint64_t layout_ = 0;      // bumped by configure alone: the readers are new objects
  bool initialized_ = false;
};

// Appends "fn\n" to the file named by QVFPDD_CALL_LOG, when it is set.
void LogCall(const char* fn);

}  // namespace qvfpdd

#endif
