#include "platform/host/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

#include "platform/common/signal_free_thread.h"

namespace vaultless {

WorkPool::WorkPool(unsigned threads) : threads_(threads) {}

void WorkPool::start() {
  std::call_once(started_, [this] {
    const unsigned wanted = threads_.load(std::memory_order_relaxed);
    workers_.reserve(wanted);
    // A machine that refuses more threads reads with the ones it gave.
    try {
      for (unsigned i = 0; i < wanted; ++i)
        workers_.push_back(start_signal_free_thread([this] { work(); }));
    } catch (const std::system_error&) {
    }
    threads_.store(static_cast<unsigned>(workers_.size()), std::memory_order_relaxed);
  });
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

unsigned WorkPool::default_threads() {
  // The processors this process may run on: a container or a CPU set often allows fewer than
  // the machine has, and threads beyond those only take turns with the walk.
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  return processors < 2 ? 0 : std::min(processors, 8u);
}

void WorkPool::post(std::function<void()> job) {
  if (threads() > 0) start();
  if (threads() == 0) {
    job();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void WorkPool::parallel_for(std::size_t count, std::size_t piece,
                            const std::function<void(std::size_t, std::size_t)>& body) {
  const std::size_t pieces = (count + piece - 1) / piece;
  if (pieces > 1 && threads() > 0) start();
  if (pieces <= 1 || threads() == 0) {
    if (count > 0) body(0, count);
    return;
  }
  // Pieces go to whoever asks first; the caller takes its share too, so it never waits on a
  // piece that nobody has started.
  struct Shared {
    std::atomic<std::size_t> next{0};  // the next piece not yet taken
    std::size_t finished = 0;          // pieces done, under `mutex`
    std::mutex mutex;                  // guards finished
    std::condition_variable done;      // a piece was finished
  };
  auto shared = std::make_shared<Shared>();
  const auto run_pieces = [shared, pieces, piece, count, &body] {
    std::size_t ran = 0;
    for (std::size_t k; (k = shared->next.fetch_add(1)) < pieces; ++ran)
      body(k * piece, std::min(count, (k + 1) * piece));
    if (ran == 0) return;
    const std::lock_guard lock(shared->mutex);
    shared->finished += ran;
    if (shared->finished == pieces) shared->done.notify_all();
  };
  const std::size_t helpers = std::min<std::size_t>(pieces - 1, threads());
  for (std::size_t i = 0; i < helpers; ++i) post(run_pieces);
  run_pieces();
  std::unique_lock lock(shared->mutex);
  shared->done.wait(lock, [&] { return shared->finished == pieces; });
}

}  // namespace vaultless
