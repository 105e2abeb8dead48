// A counting semaphore that admits its waiters in the order they came, so that a burst of heavy
// work is served first come, first served and none of it waits for ever behind later arrivals.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quillpost::runtime {

class FifoSemaphore {
 public:
  explicit FifoSemaphore(std::size_t slots) : slots_(slots) {}
  FifoSemaphore(const FifoSemaphore&) = delete;
  FifoSemaphore& operator=(const FifoSemaphore&) = delete;

  // Blocks until every earlier caller has been admitted and a slot is free.
  void acquire();
  void release();

  std::size_t waiting() const;  // callers blocked in acquire
  std::size_t in_use() const;   // slots held

  // Holds one slot for its lifetime.
  class Slot {
   public:
    explicit Slot(FifoSemaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
    ~Slot() { semaphore_.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    FifoSemaphore& semaphore_;
  };

 private:
  const std::size_t slots_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // handed to the next caller of acquire
  std::uint64_t admitted_ = 0;     // tickets below this one have been admitted
  std::size_t in_use_ = 0;
};

}  // namespace quillpost::runtime
