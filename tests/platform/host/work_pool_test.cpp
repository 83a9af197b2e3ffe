// The host drives' worker threads: a pool grown while it runs has its new threads at work beside
// the old ones, and a pool starts a thread only for a job that finds none idle.

#include "platform/host/work_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The live threads of this process, as the kernel lists them: one that has just ended (joined,
// and still listed a moment as it exits) is not counted.
std::size_t threads_of_process() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ...": the state follows the name's closing parenthesis.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    const char state = line[close + 2];
    if (state != 'Z' && state != 'X') ++count;
  }
  return count;
}

// Jobs that each hold their thread until let go.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    arrived_.notify_all();
    opened_.wait(lock, [this] { return open_; });
    --waiting_;
    arrived_.notify_all();
  }
  // Waits until `count` jobs hold their threads; a generous bound turns a job that never ran
  // into a failure, not a hang.
  bool held(unsigned count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ == count; });
  }
  void open() {
    std::unique_lock lock(mutex_);
    open_ = true;
    opened_.notify_all();
    arrived_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;                 // guards waiting_ and open_
  std::condition_variable arrived_;  // a job came to the gate or left it
  std::condition_variable opened_;   // the gate opened
  unsigned waiting_ = 0;             // jobs holding their thread at the gate
  bool open_ = false;                // the jobs may go
};

TEST(WorkPool, StartsAThreadOnlyForAJobThatFindsNoneIdle) {
  // A runtime that starts a thread of its own with the process's first (the thread sanitizer's)
  // has done so before the count.
  std::thread([] {}).join();
  const std::size_t before = threads_of_process();
  Gate gate;  // outlives the pool, whose threads use it
  {
    WorkPool pool(3);
    EXPECT_EQ(threads_of_process(), before);  // none until a job needs one
    pool.post([&] { gate.pass(); });
    ASSERT_TRUE(gate.held(1));
    EXPECT_EQ(threads_of_process(), before + 1);
    pool.post([&] { gate.pass(); });
    ASSERT_TRUE(gate.held(2));
    EXPECT_EQ(threads_of_process(), before + 2);
    // Past the most allowed, jobs wait for a thread rather than start one.
    pool.post([&] { gate.pass(); });
    pool.post([&] { gate.pass(); });
    ASSERT_TRUE(gate.held(3));
    EXPECT_EQ(threads_of_process(), before + 3);
    gate.open();
  }
}

// Jobs posted at once, as many as the pool may run, run side by side: the caller makes the first
// thread only, and the threads that start make the others; a pool that lost one of them would
// leave a job waiting for a thread that is busy at the meeting.
TEST(WorkPool, JobsPostedAtOnceEachGetAThreadThoughTheCallerMakesOne) {
  for (const unsigned threads : {2u, 3u, 8u, 16u}) {
    SCOPED_TRACE(threads);
    WorkPool pool(threads);
    Meeting meeting(threads);
    std::mutex mutex;
    std::condition_variable ended;
    unsigned met = 0;
    unsigned finished = 0;
    for (unsigned i = 0; i < threads; ++i)
      pool.post([&] {
        const bool all = meeting.meet();
        const std::lock_guard lock(mutex);
        met += all ? 1 : 0;
        ++finished;
        ended.notify_all();
      });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return finished == threads; });
    EXPECT_EQ(met, threads);
  }
}

// The pieces of a call wait for threads that are started as they are asked for, and each piece
// runs once.
TEST(WorkPool, ThePiecesOfACallRunSideBySideOnThreadsStartedForThem) {
  WorkPool pool(4);
  Meeting meeting(5);  // four workers and this thread
  std::vector<int> ran(5, 0);
  std::atomic<bool> all{true};
  pool.parallel_for(5, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      ++ran[i];
      if (!meeting.meet()) all = false;
    }
  });
  EXPECT_TRUE(all);
  EXPECT_EQ(ran, std::vector<int>(5, 1));
}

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
  pool.post(job);  // starts a thread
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

// The processors the calling thread may run on.
std::vector<int> processors_allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> found;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return found;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor)
    if (CPU_ISSET(processor, &set)) found.push_back(processor);
  return found;
}

// The first worker is started on another processor than its maker's: it is then let run on every
// processor its maker may, as the others are, and is not left on the one it was put on.
TEST(WorkPool, ItsWorkersMayRunWhereverTheirMakerMay) {
  const std::vector<int> all = processors_allowed();
  ASSERT_FALSE(all.empty());
  std::vector<std::vector<int>> sets = {all};
  if (all.size() >= 2) sets.push_back({all[0], all[1]});  // as on a machine of two
  for (const std::vector<int>& set : sets) {
    std::vector<int> seen[2];
    // A thread of its own, given the set: the test's thread keeps its processors.
    std::thread maker([&] {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (const int processor : set) CPU_SET(processor, &mask);
      ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof mask, &mask), 0);
      Gate gate;  // outlives the pool, whose threads use it
      WorkPool pool(2);
      for (auto& found : seen)
        pool.post([&gate, &found] {
          found = processors_allowed();
          gate.pass();
        });
      ASSERT_TRUE(gate.held(2));  // both run at once, each on a thread of its own
      gate.open();
    });
    maker.join();
    for (const auto& found : seen) EXPECT_EQ(found, set);
  }
}

TEST(WorkPool, APoolOfNoThreadsStaysOnItsCaller) {
  WorkPool pool(0);
  pool.grow(8);
  EXPECT_EQ(pool.threads(), 0u);
  bool ran = false;
  EXPECT_FALSE(pool.try_post([&] { ran = true; }));  // no worker takes it, nor does this thread
  EXPECT_FALSE(ran);
  pool.post([&] { ran = true; });
  EXPECT_TRUE(ran);  // ran before post returned, on this thread
}

}  // namespace
}  // namespace vaultless
