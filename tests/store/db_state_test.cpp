// The one lock: a thread that gives it back and asks again at once goes behind the thread that
// was already waiting, so a command is not kept out through a whole series of short stretches.
#include "store/db_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace quillpost::store {
namespace {

// Spins until `n` threads wait for the mutex, at most 10 s of real time.
bool wait_for_waiters(FifoMutex& mu, std::uint64_t n) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mu.waiting() < n) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(FifoMutex, AWaitingThreadComesBeforeTheHolderAsksAgain) {
  FifoMutex mu;
  std::string order;
  mu.lock();
  std::thread first([&] {
    mu.lock();
    order += 'b';
    mu.unlock();
  });
  ASSERT_TRUE(wait_for_waiters(mu, 1));
  std::thread second([&] {
    mu.lock();
    order += 'c';
    mu.unlock();
  });
  ASSERT_TRUE(wait_for_waiters(mu, 2));
  // The holder lets go and asks again straight away, as a batched job does.
  mu.unlock();
  mu.lock();
  order += 'a';
  mu.unlock();
  first.join();
  second.join();
  EXPECT_EQ(order, "bca");
  EXPECT_EQ(mu.waiting(), 0u);
}

}  // namespace
}  // namespace quillpost::store
