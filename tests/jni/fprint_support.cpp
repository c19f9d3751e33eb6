/*
 * Drives the libfprint reader library from a test process: it sets the variables that make the
 * virtual devices appear, feeds one over a Unix socket, and reads back what a capture left in the
 * Java objects. The order matters: Enable sets the environment before Init, the reader is opened,
 * and the socket connects after that. The library's own exports are looked up by name at each
 * call, so the helpers follow whatever copy the module has loaded. Failures are recorded as test
 * failures and also returned as false, -1 or an empty value, so a caller can go on or stop.
 */
#include "fprint_support.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fingersynth.h"
#include "harness/jvm.h"
#include "harness/objects.h"

namespace fprinttest {

using namespace qvtest;
using namespace readertest;

namespace {

// GIO sets SIGPIPE to be ignored when its socket class is first made (libfprint's virtual
// devices use sockets). The library puts the JVM's handler back at once, but a JVM run with
// -Xcheck:jni checks its handlers now and then and warns when a check falls in between.
// Made here, before the JVM starts, the class is ready and nothing changes under the JVM.
const bool g_socket_class_made = [] {
  g_type_class_unref(g_type_class_ref(G_TYPE_SOCKET));
  return true;
}();

template <typename Fn>
Fn LibraryFunction(const char* name) {
  // RTLD_NOLOAD finds the library only if it is already mapped; without it the lookup would load
  // the library itself, and FprintLibraryLoaded could not tell the two apart.
  void* h = dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  void* f = dlsym(h, name);
  // Gives back only the reference taken above. The returned pointer stays valid because the
  // module's own reference keeps the library mapped.
  dlclose(h);
  return reinterpret_cast<Fn>(f);
}

}  // namespace

std::string VirtualImage::SocketPath() { return TempDir() + "/virtual_image.sock"; }

void VirtualImage::Enable(bool with_matching_device) {
  setenv("FP_VIRTUAL_IMAGE", SocketPath().c_str(), 1);
  if (with_matching_device) setenv("FP_VIRTUAL_DEVICE", (TempDir() + "/virtual_device.sock").c_str(), 1);
}

VirtualImage::~VirtualImage() { Disconnect(); }

bool VirtualImage::Connect() {
  // Closes an earlier connection first, so a reconnect does not leak its descriptor.
  Disconnect();
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string path = SocketPath();
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const bool ok = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  EXPECT_TRUE(ok) << "connect to " << path << ": " << strerror(errno);
  return ok;
}

void VirtualImage::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool VirtualImage::Send(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send to the virtual device: " << strerror(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool VirtualImage::SendImage(uint32_t width, uint32_t height, const Bytes& pixels) {
  // Both numbers go out in host byte order: a 256 by 300 image is 8 header bytes, then 76800 pixel
  // bytes.
  const int32_t header[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return Send(header, sizeof header) && Send(pixels.data(), pixels.size());
}

bool VirtualImage::SendCommand(int32_t command, int32_t code) {
  const int32_t header[2] = {command, code};
  return Send(header, sizeof header);
}

Bytes Finger(uint64_t finger, uint64_t impression, uint32_t width, uint32_t height) {
  return fingersynth::Generate(finger, impression, width, height);
}

bool FprintLibraryLoaded() {
  return LibraryFunction<int32_t (*)(qvfpdd_handle, uint32_t)>("qvfpdd_fprint_wait_ready") != nullptr;
}

int32_t WaitReady(jlong handle, uint32_t timeout_ms) {
  auto f = LibraryFunction<int32_t (*)(qvfpdd_handle, uint32_t)>("qvfpdd_fprint_wait_ready");
  if (f == nullptr) {
    ADD_FAILURE() << "the libfprint reader library is not loaded";
    return -1;
  }
  return f(static_cast<qvfpdd_handle>(handle), timeout_ms);
}

int32_t LastError(std::string* text) {
  auto f = LibraryFunction<int32_t (*)(char*, uint32_t)>("qvfpdd_last_error");
  if (f == nullptr) {
    ADD_FAILURE() << "the libfprint reader library is not loaded";
    return -1;
  }
  char buffer[512];
  const int32_t status = f(buffer, sizeof buffer);
  *text = buffer;
  return status;
}

std::string ReaderOfDriver(const char* driver) {
  EXPECT_EQ(Init(), kOk);
  jobject count = NewIntHolder(8);
  jobjectArray descriptions = NewDescriptions(8);
  // There is room for eight readers. Any status but kOk skips the search below and ends in the
  // failure.
  const jint st = QueryDevices(count, descriptions, NewIntHolders(8), NewIntHolders(8));
  EXPECT_EQ(st, kOk);
  for (int i = 0; st == kOk && i < GetInt(count, "value"); ++i) {
    jobject d = Element(descriptions, i);
    jobject id = GetObject(d, "id", "Lcom/quenvora/kovirel/Reader$Id;");
    std::u16string vendor = StringField(id, "vendor_name");
    if (vendor == std::u16string(driver, driver + strlen(driver))) {
      std::u16string name = StringField(d, "name");
      return std::string(name.begin(), name.end());  // libfprint's names are ASCII
    }
  }
  ADD_FAILURE() << "no reader of driver " << driver;
  return "";
}

jlong OpenVirtualImage(VirtualImage* device) {
  const std::string name = ReaderOfDriver("virtual_image");
  jobject holder = NewLongHolder(0);
  EXPECT_EQ(Open(name.c_str(), 0, holder), kOk);
  device->Connect();
  return GetLong(holder, "value");
}

// The -1 start values show whether a capture wrote its holders. These are local references, so
// construct this on the thread that captures.
CaptureOut::CaptureOut() : result(NewIntHolder(-1)), quality(NewIntHolder(-1)), image(NewFid(1)) {}

jint CaptureOut::Result() const { return GetInt(result, "value"); }

Bytes ViewPixels(jobject image) {
  const Bytes data = GetBytes(image);
  jobject view = FidView(image, 0);
  const size_t offset = static_cast<size_t>(GetInt(view, "m_image_offset"));
  const size_t size = static_cast<size_t>(GetInt(view, "width")) * static_cast<size_t>(GetInt(view, "height"));
  // The offset is tested first so the subtraction cannot wrap. With offset 50 and 256 by 300
  // pixels, a record of 76850 bytes just passes; a negative offset becomes huge and is refused.
  if (offset > data.size() || size > data.size() - offset) {
    ADD_FAILURE() << "the view's pixels lie outside the record";
    return Bytes();
  }
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

void JavaThread::Enter() { Env()->PushLocalFrame(64); }

void JavaThread::Leave() {
  // Popping needs an attached thread, so it comes before the detach. References made by the
  // thread's function end here; results must leave as plain values.
  Env()->PopLocalFrame(nullptr);
  DetachCurrentThread();
}

}  // namespace fprinttest
