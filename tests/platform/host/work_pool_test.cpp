// The host drives' worker threads: a pool grown while it runs has its new threads at work beside
// the old ones.

#include "platform/host/work_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vaultless {
namespace {

// Jobs that each wait until `expected` of them run at once: they all end only if the pool runs
// that many side by side. A generous bound turns a pool too small into a failure, not a hang.
class Meeting {
 public:
  explicit Meeting(unsigned expected) : expected_(expected) {}
  bool meet() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) all_here_.notify_all();
    return all_here_.wait_for(lock, std::chrono::seconds(60),
                              [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;                  // guards arrived_
  std::condition_variable all_here_;  // the last one arrived
  unsigned expected_ = 0;             // how many must run at once
  unsigned arrived_ = 0;              // how many are waiting or done
};

TEST(WorkPool, AGrownPoolRunsJobsOnItsNewThreadsBesideTheOldOnes) {
  WorkPool pool(2);
  Meeting meeting(5);  // four workers and this thread
  std::mutex mutex;
  std::condition_variable ended;
  unsigned met = 0;
  unsigned finished = 0;
  const auto job = [&] {
    const bool all = meeting.meet();
    const std::lock_guard lock(mutex);
    met += all ? 1 : 0;
    ++finished;
    ended.notify_all();
  };
  pool.post(job);  // starts the two threads
  pool.grow(4);
  EXPECT_EQ(pool.threads(), 4u);
  pool.grow(3);  // fewer than it has: no change
  EXPECT_EQ(pool.threads(), 4u);
  for (int i = 0; i < 3; ++i) pool.post(job);
  EXPECT_TRUE(meeting.meet());
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return finished == 4; });
  EXPECT_EQ(met, 4u);
}

TEST(WorkPool, APoolOfNoThreadsStaysOnItsCaller) {
  WorkPool pool(0);
  pool.grow(8);
  EXPECT_EQ(pool.threads(), 0u);
  bool ran = false;
  pool.post([&] { ran = true; });
  EXPECT_TRUE(ran);  // ran before post returned, on this thread
}

}  // namespace
}  // namespace vaultless
