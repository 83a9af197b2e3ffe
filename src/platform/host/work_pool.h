#pragma once
// Worker threads that read ahead of the walk. The walk itself stays on its one thread; the
// pool only runs jobs that the platform hands it. The pieces of a parallel_for come before any
// job, and a thread that has a moment (a worker between two directories, the walk about to wait
// for one) lends itself to them with help(): a large directory that the walk waits for is then
// read by every thread instead of the one that began it. The first worker, the walk's partner,
// is put on another processor than its maker's as it starts, and then let run on any. A caller
// makes a thread only where none is starting: the threads that start make the others wanted, so
// the walk does not spend its time making them.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultless {

class WorkPool {
 public:
  // At most `threads` threads; 0: every job runs on the caller. A thread starts when a job or a
  // piece finds none idle, so a drive that never needs them (an empty one, a few files) costs
  // none, and one of a few directories a few.
  explicit WorkPool(unsigned threads);
  ~WorkPool();  // lets running jobs end, drops queued ones
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The most threads it may run (those started may be fewer).
  unsigned threads() const { return threads_.load(std::memory_order_relaxed); }
  void post(std::function<void()> job);  // runs the job on a worker some time later
  // Hands the job to a worker as post does; false, and the job dropped, where no worker runs and
  // none can be started (post would run it on its caller, which may hold a lock the job takes).
  bool try_post(std::function<void()> job);
  // Runs body(begin, end) over [0, count) in pieces of `piece`, on the caller and on workers
  // that are idle or help; returns when all are done.
  void parallel_for(std::size_t count, std::size_t piece,
                    const std::function<void(std::size_t, std::size_t)>& body);
  // Runs pieces of other threads' parallel_for calls that nobody has taken yet; returns when
  // none is left.
  void help();
  // Pieces may be waiting for a thread: help() would have something to do.
  bool pieces_waiting() const { return open_calls_.load(std::memory_order_relaxed) != 0; }

  // Up to `wanted` threads in all, started as jobs find none idle: for work that waits on the
  // disk rather than on the processors. Fewer than allowed already changes nothing.
  void grow(unsigned wanted);

  static unsigned default_threads();     // what this machine's processors make worthwhile
  static unsigned allowed_processors();  // the processors the calling thread may run on
  // What pays while reads wait on the disk: more requests in flight than processors.
  static unsigned disk_bound_threads();

 private:
  struct Pieces;  // one parallel_for call's work, shared with its helpers

  void work();  // a worker's loop
  // Queues the job for a worker, starting one if none is idle; false, the job left as it was,
  // where none runs and none can be started.
  bool queue(std::function<void()>& job);
  // Starts threads until there are `wanted`, no more than threads(). `lock` holds mutex_ before
  // and after, and not while a thread is made (some 50 us, in which the workers take work).
  void add_workers(std::unique_lock<std::mutex>& lock, unsigned wanted);
  // Asks for `wanted` threads in all: the caller makes one where no thread is starting, and the
  // threads starting make the rest. `lock` holds mutex_ before and after.
  void want_workers(std::unique_lock<std::mutex>& lock, unsigned wanted);
  // Takes pieces of the first call with any left and runs them, unlocked; false when there
  // are none. `lock` holds mutex_ before and after.
  bool run_pieces(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;  // guards jobs_, pieces_, stopping_, idle_, workers_ and changes of threads_
  std::condition_variable wake_;                // a job or pieces came, or the pool stops
  std::deque<std::function<void()>> jobs_;      // jobs not yet started, oldest first
  std::deque<std::shared_ptr<Pieces>> pieces_;  // calls whose pieces may not all be taken
  std::atomic<std::size_t> open_calls_{0};      // pieces_.size(), read without the lock
  bool stopping_ = false;                       // the pool is being destroyed
  unsigned idle_ = 0;                           // workers waiting for work
  unsigned creating_ = 0;                       // threads being made, unlocked, not yet in workers_
  unsigned starting_ = 0;                       // threads made or being made, not yet at work
  unsigned wanted_ = 0;               // threads asked for in all, to be made by those starting
  std::condition_variable created_;   // creating_ fell to 0 (for the destructor)
  std::vector<std::thread> workers_;  // the threads started so far
  std::atomic<unsigned> threads_{0};  // the most threads allowed
};

}  // namespace vaultless
