// A capture through the module over libfprint's virtual image device against the same
// capture made directly with libfprint from C: the same image, sent the same way, in one run
// of this program. The two are measured in alternating blocks (each block opens its own
// virtual device: libfprint and the reader library cannot share GLib's default context at
// once), and the ratio of the medians is printed with its goal.
//   direct:  fp_device_capture on this thread, which iterates GLib's default context; the
//            image in hand is the end
//   module:  Qvfpdd.QvfpddCapture from Java (embedded JVM, no -Xcheck:jni) through the
//            module and the libfprint reader library, into an image object
// In both, a feeder thread sends the image once the device asks for the finger.
// Run: qv_fprint_capture_bench [--rounds=N] [--captures=N]   (LD_LIBRARY_PATH: lib/fprint:lib)
#include <fprint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fingersynth.h"
#include "harness/jvm.h"
#include "harness/objects.h"
#include "qv_constants.h"
#include "reader_support.h"

namespace {

using namespace qvconst;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 320, kH = 400;
std::string g_dir;
std::vector<uint8_t> g_image;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A one-shot-per-round signal between the capturing thread and the feeder.
class Signal {
 public:
  void Post() {
    std::lock_guard<std::mutex> lock(mu_);
    ++count_;
    cv_.notify_all();
  }
  bool Take(int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ > 0; })) return false;
    --count_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    perror("connect to the virtual device");
    exit(1);
  }
  return fd;
}

void SendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) {
      perror("send to the virtual device");
      exit(1);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void SendImage(int fd) {
  const int32_t header[2] = {static_cast<int32_t>(kW), static_cast<int32_t>(kH)};
  SendAll(fd, header, sizeof header);
  SendAll(fd, g_image.data(), g_image.size());
}

// ---- directly with libfprint -------------------------------------------------------------

struct Direct {
  Signal ready;
  uint32_t flags = 0;
  bool done = false;
  FpImage* image = nullptr;
};

void FingerStatus(GObject* device, GParamSpec*, gpointer data) {
  auto* d = static_cast<Direct*>(data);
  const uint32_t now = fp_device_get_finger_status(FP_DEVICE(device));
  if ((now & FP_FINGER_STATUS_NEEDED) && !(d->flags & FP_FINGER_STATUS_NEEDED)) d->ready.Post();
  d->flags = now;
}

void Captured(GObject* device, GAsyncResult* res, gpointer data) {
  auto* d = static_cast<Direct*>(data);
  GError* error = nullptr;
  d->image = fp_device_capture_finish(FP_DEVICE(device), res, &error);
  if (error) {
    fprintf(stderr, "direct capture: %s\n", error->message);
    exit(1);
  }
  d->done = true;
}

std::vector<double> RunDirect(int captures) {
  const std::string path = g_dir + "/direct.sock";
  setenv("FP_VIRTUAL_IMAGE", path.c_str(), 1);
  FpContext* context = fp_context_new();
  GPtrArray* devices = fp_context_get_devices(context);
  FpDevice* device = nullptr;
  for (guint i = 0; i < devices->len; ++i)
    if (strcmp(fp_device_get_driver(FP_DEVICE(g_ptr_array_index(devices, i))), "virtual_image") == 0)
      device = FP_DEVICE(g_ptr_array_index(devices, i));
  if (device == nullptr || !fp_device_open_sync(device, nullptr, nullptr)) {
    fprintf(stderr, "no virtual image device to open\n");
    exit(1);
  }
  Direct d;
  const gulong handler = g_signal_connect(device, "notify::finger-status", G_CALLBACK(FingerStatus), &d);
  const int fd = Connect(path);
  std::thread feeder([&] {
    for (int i = 0; i < captures; ++i) {
      if (!d.ready.Take()) exit(1);
      SendImage(fd);
    }
  });
  std::vector<double> times;
  for (int i = 0; i < captures; ++i) {
    d.done = false;
    const auto t0 = Clock::now();
    fp_device_capture(device, TRUE, nullptr, Captured, &d);
    while (!d.done) g_main_context_iteration(nullptr, TRUE);
    gsize length = 0;
    const guchar* pixels = fp_image_get_data(d.image, &length);
    const bool same = length == g_image.size() && memcmp(pixels, g_image.data(), length) == 0;
    times.push_back(Ms(Clock::now() - t0));
    g_object_unref(d.image);
    if (!same) {
      fprintf(stderr, "direct capture: not the image sent\n");
      exit(1);
    }
  }
  feeder.join();
  close(fd);
  g_signal_handler_disconnect(device, handler);
  fp_device_close_sync(device, nullptr, nullptr);
  g_object_unref(context);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return times;
}

// ---- through the module ------------------------------------------------------------------

std::vector<double> RunModule(int captures) {
  using namespace readertest;
  const std::string path = g_dir + "/module.sock";
  setenv("FP_VIRTUAL_IMAGE", path.c_str(), 1);
  JNIEnv* env = qvtest::Env();
  env->PushLocalFrame(64);
  if (Init() != kOk) {
    fprintf(stderr, "QvfpddInit failed (is lib/fprint first on LD_LIBRARY_PATH?)\n");
    exit(1);
  }
  auto wait_ready = reinterpret_cast<int32_t (*)(uint64_t, uint32_t)>(
      dlsym(dlopen("libqvfpdd.so", RTLD_NOW | RTLD_NOLOAD), "qvfpdd_fprint_wait_ready"));
  if (wait_ready == nullptr) {
    fprintf(stderr, "the module did not load the libfprint reader library\n");
    exit(1);
  }
  jobject count = qvtest::NewIntHolder(1);
  jobjectArray descriptions = NewDescriptions(1);
  jobject holder = qvtest::NewLongHolder(0);
  if (QueryDevices(count, descriptions, NewIntHolders(1), NewIntHolders(1)) != kOk ||
      Open(static_cast<jstring>(qvtest::GetObject(qvtest::Element(descriptions, 0), "name", "Ljava/lang/String;")), 0,
           holder) != kOk) {
    fprintf(stderr, "no virtual image reader to open\n");
    exit(1);
  }
  const jlong h = qvtest::GetLong(holder, "value");
  const int fd = Connect(path);
  Signal started;
  std::thread feeder([&] {
    for (int i = 0; i < captures; ++i) {
      if (!started.Take() || wait_ready(static_cast<uint64_t>(h), 10000) != 0) exit(1);
      SendImage(fd);
    }
  });
  std::vector<double> times;
  for (int i = 0; i < captures; ++i) {
    env->PushLocalFrame(16);
    jobject result = qvtest::NewIntHolder(-1), quality = qvtest::NewIntHolder(-1), fid = qvtest::NewFid(1);
    started.Post();
    const auto t0 = Clock::now();
    const jint st = Capture(h, 1 << 20, kAnsi381, 0, 0, kWaitForever, result, quality, fid);
    times.push_back(Ms(Clock::now() - t0));
    const qvtest::Bytes record = qvtest::GetBytes(fid);
    const bool same = st == kOk && record.size() == 36 + 14 + g_image.size() &&
                      memcmp(record.data() + 50, g_image.data(), g_image.size()) == 0;
    env->PopLocalFrame(nullptr);
    if (!same) {
      fprintf(stderr, "module capture: status 0x%X, not the image sent\n", static_cast<unsigned>(st));
      exit(1);
    }
  }
  feeder.join();
  close(fd);
  Close(h);
  Exit();
  env->PopLocalFrame(nullptr);
  return times;
}

int Flag(int argc, char** argv, const char* name, int fallback) {
  const size_t n = strlen(name);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atoi(argv[i] + n + 1);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = Flag(argc, argv, "--rounds", 7);
  const int captures = Flag(argc, argv, "--captures", 10);
  char dir[] = "/tmp/qv_fprint_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_dir = dir;
  g_image = fingersynth::Generate(11, 0, kW, kH);
  qvtest::JvmConfig config;
  config.check_jni = false;
  std::string error;
  if (!qvtest::StartJvm(config, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<double> direct, module, ratios;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<double> d = RunDirect(captures);
    const std::vector<double> m = RunModule(captures);
    direct.insert(direct.end(), d.begin(), d.end());
    module.insert(module.end(), m.begin(), m.end());
    ratios.push_back(Median(m) / Median(d));
    printf("round %d: direct %.3f ms, module %.3f ms (medians of %d captures of %ux%u), ratio %.3f\n", r + 1,
           Median(d), Median(m), captures, kW, kH, ratios.back());
  }
  printf("\nmedian capture: direct %.3f ms, through the module %.3f ms (%zu each); ratio of the medians %.3f\n",
         Median(direct), Median(module), direct.size(), Median(module) / Median(direct));
  // The goal is judged on the rounds' ratios: each pairs two blocks measured a second apart,
  // so a slow spell of a busy machine weighs on one round, not on one side.
  const double ratio = Median(ratios);
  printf("ratio %-52s %8.3f   <=1.10 %s\n", "capture through the module / direct libfprint", ratio,
         ratio <= 1.10 ? "met" : "MISSED");
  unlink((g_dir + "/direct.sock").c_str());
  unlink((g_dir + "/module.sock").c_str());
  rmdir(dir);
  return 0;
}
