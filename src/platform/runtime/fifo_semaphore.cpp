// Tickets in arrival order; a ticket is admitted only when it is the next one and a slot is free.
#include "platform/runtime/fifo_semaphore.h"

namespace quillpost::runtime {

void FifoSemaphore::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return ticket == admitted_ && in_use_ < slots_; });
  ++admitted_;
  ++in_use_;
  // The next ticket may find a slot free as well.
  changed_.notify_all();
}

void FifoSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  changed_.notify_all();
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - admitted_);
}

std::size_t FifoSemaphore::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace quillpost::runtime
