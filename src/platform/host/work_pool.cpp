#include "platform/host/work_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

#include "platform/common/signal_free_thread.h"

namespace vaultless {
namespace {

// Moves a thread just made off `processor`, its maker's, to the next one it may run on, then lets
// it run anywhere again, as before: it stays where it was put until the scheduler moves it. A
// new thread waits on its maker's processor, and some schedulers (a virtual machine's that packs
// its processors) leave it there while another is idle: on two processors the walk and its one
// worker took turns on one for the whole of a large directory.
void start_elsewhere(std::thread& thread, int processor) {
  if (processor < 0) return;
  const pthread_t handle = thread.native_handle();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (pthread_getaffinity_np(handle, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
      !CPU_ISSET(processor, &allowed))
    return;
  int next = processor;
  do next = (next + 1) % CPU_SETSIZE;
  while (!CPU_ISSET(next, &allowed));
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(next, &one);
  if (pthread_setaffinity_np(handle, sizeof one, &one) == 0)
    pthread_setaffinity_np(handle, sizeof allowed, &allowed);
}

// Threads a new worker makes, at most, of those wanted, before it takes work of its own.
constexpr unsigned threads_made_by_each = 2;

}  // namespace

// Pieces go to whoever asks first; the caller takes its share too, so it never waits on a
// piece that nobody has started.
struct WorkPool::Pieces {
  std::size_t count = 0;                                                // the range's end
  std::size_t piece = 0;                                                // the size of one piece
  std::size_t pieces = 0;                                               // how many there are
  const std::function<void(std::size_t, std::size_t)>* body = nullptr;  // valid until all are done
  std::atomic<std::size_t> next{0};  // the next piece not yet taken
  std::size_t finished = 0;          // pieces done, under `mutex`
  std::mutex mutex;                  // guards finished
  std::condition_variable done;      // the last piece was finished

  bool taken() const { return next.load(std::memory_order_relaxed) >= pieces; }
  // Runs pieces until none is left to take.
  void run() {
    std::size_t ran = 0;
    for (std::size_t k; (k = next.fetch_add(1)) < pieces; ++ran)
      (*body)(k * piece, std::min(count, (k + 1) * piece));
    if (ran == 0) return;
    const std::lock_guard lock(mutex);
    finished += ran;
    if (finished == pieces) done.notify_all();
  }
};

WorkPool::WorkPool(unsigned threads) : threads_(threads) {}

void WorkPool::add_workers(std::unique_lock<std::mutex>& lock, unsigned wanted) {
  // Once the pool stops, workers_ is no longer changed: the destructor joins them unlocked.
  while (!stopping_ && workers_.size() + creating_ < std::min(wanted, threads())) {
    ++creating_;
    ++starting_;
    // The first worker is the walk's partner: on two processors its only one. The others are
    // left where the scheduler puts them: moved to a set processor, on a loaded machine of
    // fifteen they found it busy more often than not (/usr/include 20.6 ms against 18.7).
    const bool first = workers_.empty() && creating_ == 1;
    lock.unlock();
    std::thread made;
    bool refused = false;
    try {
      made = start_signal_free_thread([this] { work(); });
      if (first) start_elsewhere(made, sched_getcpu());
    } catch (const std::system_error&) {
      refused = true;
    }
    lock.lock();
    --creating_;
    if (!refused) workers_.push_back(std::move(made));
    if (creating_ == 0) created_.notify_all();
    // A machine that refuses more threads reads with the ones it gave.
    if (refused) {
      --starting_;
      threads_.store(static_cast<unsigned>(workers_.size() + creating_), std::memory_order_relaxed);
      break;
    }
  }
}

void WorkPool::want_workers(std::unique_lock<std::mutex>& lock, unsigned wanted) {
  wanted_ = std::max(wanted_, std::min(wanted, threads()));
  // A thread starting makes the next ones itself: made on the caller, each cost the walk some
  // 50 us, and waited for a turn on the walk's processor, where a new thread is queued first.
  if (starting_ == 0 && workers_.size() + creating_ < wanted_)
    add_workers(lock, static_cast<unsigned>(workers_.size() + creating_) + 1);
}

void WorkPool::grow(unsigned wanted) {
  const std::lock_guard lock(mutex_);
  if (threads() == 0 || stopping_ || wanted <= threads()) return;  // 0: every job on its caller
  threads_.store(wanted, std::memory_order_relaxed);
}

WorkPool::~WorkPool() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    // A thread being made joins workers_ before they are joined.
    created_.wait(lock, [this] { return creating_ == 0; });
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

unsigned WorkPool::allowed_processors() {
  // A container or a CPU set often allows fewer than the machine has.
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(processors, 1u);
}

unsigned WorkPool::default_threads() {
  // One worker for every processor but the walk's own: measured on 2 to 15 processors, quiet and
  // loaded, fewer left processors idle while the walk waited, and more only took turns with it.
  // Past 16 the walk's thread is what the run waits for: a worker reads a file in some 5 us, the
  // walk takes one in some 0.4, so 16 workers read ahead as fast as it can take.
  constexpr unsigned most = 16;
  const unsigned processors = allowed_processors();
  return processors < 2 ? 0 : std::min(processors - 1, most);
}

unsigned WorkPool::disk_bound_threads() {
  // Measured on trees read cold: on two processors 8 or 16 workers read a third faster than 2,
  // on fifteen 32 a quarter faster than 8; 64 were no faster than 32.
  return std::clamp(allowed_processors() * 4, 16u, 32u);
}

bool WorkPool::queue(std::function<void()>& job) {
  if (threads() == 0) return false;
  std::unique_lock lock(mutex_);
  // A job that no idle worker will take starts one more, up to the most allowed: the pool
  // grows as far as the work keeps it busy, and a drive of a few directories starts a few.
  if (jobs_.size() >= idle_ && workers_.size() + creating_ < threads())
    want_workers(lock, std::max(wanted_, static_cast<unsigned>(workers_.size() + creating_)) + 1);
  if (workers_.empty() && creating_ == 0) return false;  // the machine refused every thread
  jobs_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
  return true;
}

void WorkPool::post(std::function<void()> job) {
  if (!queue(job)) job();
}

bool WorkPool::try_post(std::function<void()> job) {
  return queue(job);
}

bool WorkPool::run_pieces(std::unique_lock<std::mutex>& lock) {
  while (!pieces_.empty()) {
    const std::shared_ptr<Pieces> call = pieces_.front();
    if (call->taken()) {
      pieces_.pop_front();
      open_calls_.store(pieces_.size(), std::memory_order_relaxed);
      continue;
    }
    lock.unlock();
    call->run();
    lock.lock();
    return true;
  }
  return false;
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  // Two more of the threads wanted, at most, before its own work: those make more in turn, so
  // the threads making them double as the pool grows, and none waits long for its first job.
  --starting_;
  add_workers(lock, std::min(wanted_, static_cast<unsigned>(workers_.size() + creating_) +
                                          threads_made_by_each));
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !pieces_.empty(); });
    --idle_;
    if (stopping_) return;
    if (run_pieces(lock) || jobs_.empty()) continue;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void WorkPool::help() {
  if (!pieces_waiting()) return;
  std::unique_lock lock(mutex_);
  while (run_pieces(lock)) {
  }
}

void WorkPool::parallel_for(std::size_t count, std::size_t piece,
                            const std::function<void(std::size_t, std::size_t)>& body) {
  const std::size_t pieces = (count + piece - 1) / piece;
  if (pieces <= 1 || threads() == 0) {
    if (count > 0) body(0, count);
    return;
  }
  auto call = std::make_shared<Pieces>();
  call->count = count;
  call->piece = piece;
  call->pieces = pieces;
  call->body = &body;
  // Only idle workers are woken: a busy one takes pieces when it is done with its directory.
  // Where the idle ones are fewer than the pieces left to others, more are started, up to the
  // most allowed; they take pieces as they start.
  std::size_t woken = 0;
  {
    std::unique_lock lock(mutex_);
    pieces_.push_back(call);
    open_calls_.store(pieces_.size(), std::memory_order_relaxed);
    woken = std::min<std::size_t>(pieces - 1, idle_);
    if (pieces - 1 > idle_)
      want_workers(lock, static_cast<unsigned>(std::min<std::size_t>(
                             workers_.size() + creating_ + (pieces - 1 - idle_), threads())));
  }
  for (std::size_t i = 0; i < woken; ++i) wake_.notify_one();
  call->run();
  std::unique_lock lock(call->mutex);
  call->done.wait(lock, [&] { return call->finished == pieces; });
}

}  // namespace vaultless
