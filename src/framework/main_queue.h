// The one FIFO from any thread to the GTK main thread: answers and events posted here reach the
// page in the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace quillpost::framework {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. The job runs on the thread that runs the default GLib main context.
  void post(std::function<void()> job);
  // Runs every job queued so far, in order (called by the idle source; tests may call it).
  void drain();

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
};

}  // namespace quillpost::framework
