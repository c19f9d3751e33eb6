// What the suites over the libfprint reader library share: the virtual image device of this
// test process (its socket in the process's own temporary directory, set before the library
// enumerates) fed from the test, and the library's own two exports, reached in the copy the
// module loaded.
#ifndef QV_TEST_JNI_FPRINT_SUPPORT_H
#define QV_TEST_JNI_FPRINT_SUPPORT_H

#include <jni.h>
#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include "reader_support.h"

namespace fprinttest {

using Bytes = std::vector<uint8_t>;

// libfprint's virtual image device, one per process. Enable() before QvfpddInit: the
// device appears only when FP_VIRTUAL_IMAGE is set as the context enumerates.
// FP_VIRTUAL_DEVICE adds libfprint's virtual matching device (no images) beside it.
class VirtualImage {
 public:
  static void Enable(bool with_matching_device = false);
  static std::string SocketPath();

  VirtualImage() = default;
  ~VirtualImage();
  VirtualImage(const VirtualImage&) = delete;
  VirtualImage& operator=(const VirtualImage&) = delete;

  // Connects to the device, which listens once it is open. False (a test failure) if not.
  bool Connect();
  void Disconnect();
  // int32 width, int32 height, then the pixels, as the device reads them.
  bool SendImage(uint32_t width, uint32_t height, const Bytes& pixels);
  // A command in place of a width: -1 retry with its reason, -2 error with its code, -5 the
  // device removed.
  bool SendCommand(int32_t command, int32_t code);

 private:
  bool Send(const void* data, size_t size);
  int fd_ = -1;
};

// A synthetic finger libfprint accepts (it finds minutiae in what it captures).
Bytes Finger(uint64_t finger, uint64_t impression, uint32_t width, uint32_t height);

// The library's own exports, in the copy the module loaded (a test failure when absent).
bool FprintLibraryLoaded();
int32_t WaitReady(jlong handle, uint32_t timeout_ms = 10000);
int32_t LastError(std::string* text);

// Init, then the name of the reader whose record names `driver` as its vendor (libfprint's
// driver id), or "" (a test failure) when there is none.
std::string ReaderOfDriver(const char* driver);
// Init, enumerate, open the virtual image reader and connect to it; the handle.
jlong OpenVirtualImage(VirtualImage* device);

// The outputs of one capture.
struct CaptureOut {
  CaptureOut();
  jobject result, quality, image;
  jint Result() const;
};

// The pixels of the image object's first view, as its own offsets and size say.
Bytes ViewPixels(jobject image);

// Runs fn on a new thread attached to the JVM with its own local frame; join() waits.
class JavaThread {
 public:
  template <typename F>
  explicit JavaThread(F fn) : thread_([fn] { Body(fn); }) {}
  void join() { thread_.join(); }

 private:
  template <typename F>
  static void Body(const F& fn) {
    Enter();
    fn();
    Leave();
  }
  static void Enter();
  static void Leave();
  std::thread thread_;
};

}  // namespace fprinttest

#endif
