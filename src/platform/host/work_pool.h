#pragma once
// Worker threads that read ahead of the walk. The walk itself stays on its one thread; the
// pool only runs jobs that the platform hands it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultless {

class WorkPool {
 public:
  // 0 threads: every job runs on the caller. The threads start with the first job that needs
  // them, so a drive that never needs them (an empty one, a few files) costs none.
  explicit WorkPool(unsigned threads);
  ~WorkPool();  // lets running jobs end, drops queued ones
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned threads() const { return threads_.load(std::memory_order_relaxed); }
  void post(std::function<void()> job);  // runs the job on a worker some time later
  // Runs body(begin, end) over [0, count) in pieces of `piece`, on the caller and idle workers;
  // returns when all are done.
  void parallel_for(std::size_t count, std::size_t piece,
                    const std::function<void(std::size_t, std::size_t)>& body);

  static unsigned default_threads();  // what this machine's processors make worthwhile

 private:
  void work();   // a worker's loop
  void start();  // starts the threads unless they run already

  std::mutex mutex_;                        // guards jobs_ and stopping_
  std::condition_variable wake_;            // a job came, or the pool stops
  std::deque<std::function<void()>> jobs_;  // jobs not yet started, oldest first
  bool stopping_ = false;                   // the pool is being destroyed
  std::vector<std::thread> workers_;        // the threads, once started
  std::atomic<unsigned> threads_{0};        // the threads asked for, or those started
  std::once_flag started_;                  // start() has run
};

}  // namespace vaultless
