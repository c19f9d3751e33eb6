// The library's one GLib thread. libfprint runs its devices on GLib's global-default main
// context (its enumeration and timeouts use that context whatever the thread's default is),
// so this thread acquires that context and is the only one that ever iterates it. Callers
// on any thread hand work to it; nothing a caller posts waits for another reader's capture,
// because captures run as libfprint's asynchronous operations on this thread.
#ifndef QVFPRINT_GLIB_LOOP_H
#define QVFPRINT_GLIB_LOOP_H

#include <functional>
#include <thread>

namespace qvfprint {

class GlibLoop {
 public:
  GlibLoop() = default;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  // Starts the thread; false when it could not own the default context (another thread of
  // the process iterates it).
  bool Start();
  // Ends the thread after the work posted so far and joins it. Only from a caller thread.
  void Stop();
  bool running() const { return running_; }

  // Runs fn on the GLib thread later; never waits. From any thread, also the GLib thread.
  void Post(std::function<void()> fn);
  // Runs fn on the GLib thread and waits until it has returned. Never from the GLib thread.
  void Run(const std::function<void()>& fn);

 private:
  void Main();
  std::thread thread_;
  bool running_ = false;  // written by the caller that starts and stops the loop
  bool quit_ = false;     // read and written on the GLib thread only
  bool owned_ = false;    // the thread's answer at start, read after the start handshake
};

}  // namespace qvfprint

#endif
