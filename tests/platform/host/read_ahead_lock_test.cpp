// The read-ahead's lock: a thread that finds it held, spinning for it or sleeping on it, holds it
// alone once it has it, and one held past the spin is still had once let go.

#include "platform/host/read_ahead_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultless {
namespace {

TEST(ReadAheadLock, EachThreadHoldsItAloneSpinningOrNot) {
  for (const auto spin : {std::chrono::microseconds{0}, std::chrono::microseconds{30},
                          std::chrono::microseconds{100'000}}) {
    SCOPED_TRACE(spin.count());
    ReadAheadLock lock;
    lock.spin_for(spin);
    constexpr int threads = 6;
    constexpr int turns = 20'000;
    long sum = 0;                // increased under the lock only
    std::atomic<int> inside{0};  // threads holding the lock now
    std::atomic<bool> shared{false};
    std::vector<std::thread> started;
    for (int t = 0; t < threads; ++t)
      started.emplace_back([&] {
        for (int i = 0; i < turns; ++i) {
          const std::lock_guard held(lock);
          if (inside.fetch_add(1) != 0) shared = true;
          ++sum;
          inside.fetch_sub(1);
        }
      });
    for (auto& thread : started) thread.join();
    EXPECT_FALSE(shared);
    EXPECT_EQ(sum, long{threads} * turns);
  }
}

// A thread that spins for the lock past its spin sleeps on it, and has it once it is let go.
TEST(ReadAheadLock, OneHeldPastTheSpinIsHadOnceLetGo) {
  ReadAheadLock lock;
  lock.spin_for(std::chrono::microseconds{30});
  lock.lock();
  std::atomic<bool> had{false};
  std::thread waiter([&] {
    const std::lock_guard held(lock);
    had = true;
  });
  // Whether it waits or not, it has not had the lock while this thread holds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(had);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(had);
}

}  // namespace
}  // namespace vaultless
