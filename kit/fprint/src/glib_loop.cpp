#include "glib_loop.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace qvfprint {

namespace {

using Task = std::function<void()>;

gboolean RunTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<Task*>(data); }

// A one-shot event a caller waits on.
class Event {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace

bool GlibLoop::Start() {
  if (running_) return true;
  Event started;
  quit_ = false;
  owned_ = false;
  thread_ = std::thread([this, &started] {
    GMainContext* context = g_main_context_default();
    owned_ = g_main_context_acquire(context) != FALSE;
    started.Set();
    if (!owned_) return;
    Main();
    g_main_context_release(context);
  });
  started.Wait();
  if (!owned_) {
    thread_.join();
    return false;
  }
  running_ = true;
  return true;
}

void GlibLoop::Main() {
  GMainContext* context = g_main_context_default();
  while (!quit_) g_main_context_iteration(context, TRUE);
  // Work posted before the stop still runs, so nobody waits on a task that never comes.
  while (g_main_context_iteration(context, FALSE)) {
  }
}

void GlibLoop::Stop() {
  if (!running_) return;
  Post([this] { quit_ = true; });
  thread_.join();
  running_ = false;
}

void GlibLoop::Post(std::function<void()> fn) {
  // An idle source attached from another thread wakes the context that this thread owns.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunTask, new Task(std::move(fn)), DeleteTask);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void GlibLoop::Run(const std::function<void()>& fn) {
  Event done;
  Post([&] {
    fn();
    done.Set();
  });
  done.Wait();
}

}  // namespace qvfprint
