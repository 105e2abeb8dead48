// One idle source at a time drains the whole queue, so jobs never overtake each other.
#include "framework/main_queue.h"

#include <glib.h>

namespace quillpost::framework {

void MainQueue::post(std::function<void()> job) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (schedule) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<MainQueue*>(self)->drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(jobs_);
    scheduled_ = false;
  }
  for (auto& job : batch) job();
}

}  // namespace quillpost::framework
