// Worker pool of the asynchronous runtime.
#include "platform/runtime/runtime.h"

#include <chrono>
#include <thread>

namespace quillpost::runtime {

namespace {
// How long a surplus worker waits for work before it ends.
constexpr auto kSurplusIdle = std::chrono::seconds(30);
}  // namespace

Runtime::Runtime(std::size_t idle_workers) : keep_idle_(idle_workers) {}

Runtime::~Runtime() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  work_cv_.notify_all();
  done_cv_.wait(lock, [&] { return live_ == 0; });
}

Runtime& Runtime::shared() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(Task task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    work_cv_.notify_one();
    return;
  }
  ++live_;
  std::thread([this] { worker(); }).detach();
}

void Runtime::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // the task's captures die outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woke = work_cv_.wait_for(lock, kSurplusIdle, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woke && idle_ >= keep_idle_) break;
  }
  --live_;
  done_cv_.notify_all();
}

void run_on_schedule(Clock& clock, Duration first_delay, Duration period, const std::function<void()>& job) {
  sleep_for(clock, first_delay);
  job();
  Interval interval(clock, period);
  for (;;) {
    interval.tick();
    job();
  }
}

}  // namespace quillpost::runtime
