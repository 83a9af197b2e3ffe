#include "platform/host/read_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <iterator>

#include "platform/host/work_pool.h"

namespace vaultless {
namespace {
// Entries of listings read ahead and not yet taken past which no more are begun: some 5 MB, and
// room enough for dozens of ordinary directories ahead of the walk.
constexpr std::size_t held_entries = 32768;

// Looks that found the disk read (each covering a few directories), after which the workers are
// made more: a stray read of a tree in memory is not enough (with 4, one warm run in ten grew).
constexpr unsigned slow_reads_to_grow = 16;

// A look at the blocks read is a system call of some 0.6 us, next to some 60 us for reading a
// directory of ten files even from memory: a thread looks after every few directories it reads,
// and a look that finds the disk read counts as one directory that read it.
constexpr unsigned reads_between_looks = 4;

// Blocks the calling thread has read from the disk so far (its own, not its process's).
long blocks_read_by_thread() {
  rusage usage{};
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : 0;
}

// How long a worker may take over a directory before the walk, arriving at it, reads it again
// itself: a directory of ten files takes some 60 to 130 us with every processor reading, and one
// in a hundred took 0.5 to 8 ms, its worker preempted (by the machine's other work): the walk
// waited for it, or read other directories meanwhile, and on a tree of small directories the
// run waits for the walk.
constexpr std::chrono::microseconds held_up{150};

// The most a directory may hold, as its size in bytes, to be read again by the walk: one block
// of ext4 (some 100 to 250 names), the size tmpfs gives 200 names; a larger one may be read in
// pieces, which the walk helps with instead.
constexpr std::uint64_t rereadable_bytes = 4096;

// Directories of the plan's front read ahead, for each worker, and at the least: with one worker
// (two processors) a window of eight left it asleep while the walk read or waited, and the walk's
// own reads took its place; 32 made /usr/include's shape 11 % faster there, a tree of 2,000
// directories 12 %, and four processors' three workers 4 %.
constexpr std::size_t window_per_worker = 8;
constexpr std::size_t least_window = 32;

// Directories taken that wait at most for a worker to let go of them; past it, or with no worker
// reading, the walk lets go of them itself.
constexpr std::size_t taken_kept = 256;

// Workers at least, for the walk to read a held-up directory again: with fewer, the reading is
// what the run waits for, and a second read of a directory takes from it.
constexpr unsigned rereading_workers = 8;

// The least time between two looks at a reader's processor time, for the walk to tell whether
// it is at work: a few directory entries' reading.
constexpr std::chrono::microseconds reader_look{50};

// The processor time clock of the calling thread, which another thread may read; nothing where
// the system gives none.
std::optional<clockid_t> own_processor_clock() {
  thread_local const std::optional<clockid_t> clock = [] {
    clockid_t id{};
    return pthread_getcpuclockid(pthread_self(), &id) == 0 ? std::optional(id) : std::nullopt;
  }();
  return clock;
}

// The processor time used so far by the thread of `clock`; nothing where it cannot be read.
std::optional<std::chrono::nanoseconds> processor_time(std::optional<clockid_t> clock) {
  timespec time{};
  if (!clock || clock_gettime(*clock, &time) != 0) return std::nullopt;
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Workers at least, for a thread that finds the read-ahead's lock held to spin on it before it
// sleeps, and how long: /usr/include's shape 7 % faster on fifteen processors and 14 % on eight,
// the 10-wide tree 10 % on fifteen; level with three workers (four processors), and no better
// with one, where an owner that shares a processor with other work may not run for a while.
constexpr unsigned spinning_workers = 4;
constexpr std::chrono::microseconds lock_spin{30};

// The directories of a listing that the walk will enter from it, in its order.
std::vector<std::string> walked_subdirectories(const RawListing& raw) {
  std::vector<std::string> below;
  for (std::size_t i = 0; i < raw.entries.size(); ++i)
    if (const ListedEntry entry = raw.entries[i]; walked(entry)) below.emplace_back(entry.locator);
  return below;
}

}  // namespace

// The walk reads ahead while it waits where it and the workers take every processor: there its
// sleep and the wake-up that ends it cost a switch each, on processors that the workers need,
// and on a loaded machine the wake-up waits for a processor too. Beside idle processors its
// sleep costs nothing and a directory it read would make it later.
ReadAhead::ReadAhead(DriveRoot root, WorkPool& pool)
    : root_(root),
      pool_(pool),
      walk_reads_(pool.threads() > 0 && pool.threads() + 1 >= WorkPool::allowed_processors()),
      walk_rereads_(walk_reads_ && pool.threads() >= rereading_workers) {
  if (pool.threads() >= spinning_workers) mutex_.spin_for(lock_spin);
}

void ReadAhead::stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  taken_.clear();
  for (const auto& item : plan_) leave_plan(*item);
  plan_.clear();
  unstarted_ = 0;
  run_ = 0;
  begun_ = 0;
}

void ReadAhead::leave_plan(Planned& item) {
  if (item.is_list()) return;
  item.in_plan = false;
  held_ -= item.held;
  item.held = 0;
  if (!item.started) --unstarted_;
}

std::optional<RawListing> ReadAhead::take(std::string_view locator) {
  std::unique_lock lock(mutex_);
  bring_forward();
  // The walk takes directories in the plan's order: the one it asks for is nearly always the
  // first, and the plan is looked through further only when it is not.
  Plan::iterator place = plan_.begin();
  std::size_t position = 0;
  for (; place != plan_.end(); ++place, ++position)
    if (!(*place)->is_list() && (*place)->locator == locator) break;
  const bool found = place != plan_.end();
  plan_next_ = found || plan_.empty();
  if (!found) {
    lock.unlock();
    return read_listing(root_, locator, pool_);
  }
  // The walk has passed over whatever was planned before this directory.
  for (auto it = plan_.begin(); it != place;) {
    leave_plan(**it);
    it = plan_.erase(it);
  }
  std::shared_ptr<Planned> planned = std::move(*place);
  leave_plan(*planned);
  plan_.erase(place);
  // What was taken lay inside the runs at the front, or they are to be found again.
  run_ = position < run_ ? run_ - (position + 1) : 0;
  begun_ = position < begun_ ? begun_ - (position + 1) : 0;
  start_readers(lock, schedule());
  if (!planned->started) {
    lock.unlock();
    return read_listing(root_, locator, pool_);
  }
  // A large directory is read in pieces that any thread may take: the walk takes some of its
  // own before it sleeps.
  if (!planned->ready) {
    const auto begun = planned->begun;
    const std::optional<clockid_t> reader = planned->reader;
    // Directories after it read already: the workers are ahead, and this one is held up. With
    // none (a deep chain, or the walk as far as the reading), its worker is what it waits for
    // either way, and a second read would only take from the reading.
    const bool ahead = held_ > 0;
    lock.unlock();
    pool_.help();
    if (walk_rereads_ && ahead) {
      bool read = false;
      auto listing = read_stalled(*planned, locator, begun, reader, read);
      if (read) return listing;
    }
    lock.lock();
  }
  // Where the workers leave no processor idle, the walk reads what comes next in place of
  // sleeping until the directory is read: a sleep and the wake-up cost a switch each, and a
  // worker that shares the walk's processor is preempted for them.
  while (!planned->ready) {
    if (walk_reads_ && read_next(lock)) continue;
    awaited_ = planned.get();
    ready_.wait(lock, [&] { return planned->ready.load(); });
    awaited_ = nullptr;
  }
  if (planned->below_planned) plan_next_ = false;
  std::optional<RawListing> listing;
  if (planned->listing) listing = std::move(*planned->listing);
  // Its blocks (the item, its locator) were made on a worker's thread: a worker lets go of them.
  if (readers_ > 0 && taken_.size() < taken_kept) taken_.push_back(std::move(planned));
  return listing;
}

std::optional<RawListing> ReadAhead::read_stalled(const Planned& planned, std::string_view locator,
                                                  std::chrono::steady_clock::time_point begun,
                                                  std::optional<clockid_t> reader, bool& read) {
  // A moment's wait first: most directories are done within it, and reading one again would
  // make the walk later than waiting for it. Past it, the walk waits on while the reader's own
  // processor time grows as fast as half the time waited: it is at work on a directory of many
  // names, not held up, and would be done first (seven second reads in ten on /usr/include's
  // shape, where they were made by the time alone).
  auto looked = std::chrono::steady_clock::now();
  std::optional<std::chrono::nanoseconds> used = processor_time(reader);
  while (!planned.ready.load(std::memory_order_acquire)) {
    const auto now = std::chrono::steady_clock::now();
    if (now - begun >= held_up && now - looked >= reader_look) {
      const std::optional<std::chrono::nanoseconds> now_used = processor_time(reader);
      if (!used || !now_used || (*now_used - *used) * 2 < now - looked) break;
      looked = now;
      used = now_used;
    }
    spin_pause();
  }
  if (planned.ready.load(std::memory_order_acquire) || pool_.pieces_waiting()) return std::nullopt;
  // Held up: read again here if small. Its worker's listing is let go when it is done; what it
  // would have planned below, the walk plans, as for any directory taken before it was read.
  struct statx status {};
  const std::string path(locator);
  if (statx(root_.fd, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_SIZE, &status) !=
          0 ||
      status.stx_size > rereadable_bytes)
    return std::nullopt;
  read = true;
  return read_listing(root_, locator, pool_);
}

void ReadAhead::plan(std::vector<std::string> next) {
  std::unique_lock lock(mutex_);
  if (!plan_next_) return;
  plan_next_ = false;
  insert(plan_.begin(), std::move(next));
  start_readers(lock, schedule());
}

void ReadAhead::insert(Plan::iterator place, std::vector<std::string> locators) {
  if (locators.empty()) return;
  auto later = std::make_shared<Planned>();
  later->later.emplace(std::make_move_iterator(locators.begin()),
                       std::make_move_iterator(locators.end()));
  const Plan::iterator placed = plan_.insert(place, std::move(later));
  // A list right after a run leaves it whole; elsewhere it may cut it, so it is found again.
  if (run_ > 0) {
    if (place == run_end_)
      run_end_ = placed;
    else
      run_ = 0;
  }
  if (begun_ > 0 && place != std::next(begun_last_)) begun_ = 0;
}

std::size_t ReadAhead::batch() const {
  return 4;
}

std::size_t ReadAhead::window() const {
  // With no worker (one processor) nothing is read ahead: two are made directories, for take.
  if (pool_.threads() == 0) return 2;
  return std::max<std::size_t>(least_window, pool_.threads() * window_per_worker);
}

void ReadAhead::bring_forward() {
  const std::size_t size = window();
  if (run_ >= size) return;
  std::size_t position = run_;
  auto it = run_ == 0 ? plan_.begin() : run_end_;
  while (it != plan_.end() && position < size) {
    Planned& item = **it;
    if (!item.is_list()) {
      ++it;
      ++position;
      continue;
    }
    if (item.later->empty()) {
      it = plan_.erase(it);
      continue;
    }
    auto planned = std::make_shared<Planned>();
    planned->locator = std::move(item.later->front());
    item.later->pop_front();
    planned->in_plan = true;
    Planned& made = *planned;
    made.place = plan_.insert(it, std::move(planned));
    ++unstarted_;
    ++position;
  }
  run_ = position;
  run_end_ = it;
}

ReadAhead::Unread ReadAhead::unread(std::size_t enough, std::size_t positions) {
  bring_forward();
  Unread found;
  std::size_t position = begun_;
  const std::size_t end = std::min(positions, window());
  for (auto it = begun_ == 0 ? plan_.begin() : std::next(begun_last_);
       it != plan_.end() && position < end; ++it, ++position) {
    const Planned& item = **it;
    if (item.is_list()) break;
    if (item.started) {
      // Begun like all before it: the run of begun directories grows.
      if (position == begun_) {
        begun_last_ = it;
        ++begun_;
      }
      continue;
    }
    if (held_ >= held_entries && position >= batch()) break;
    if (found.count++ == 0) {
      found.first = *it;
      found.position = position;
    }
    if (found.count == enough) break;
  }
  return found;
}

std::shared_ptr<ReadAhead::Planned> ReadAhead::first_unread() {
  const Unread found = unread(1, window());
  // The directory about to be begun, right after the begun ones, joins them.
  if (found.first && found.position == begun_) {
    begun_last_ = found.first->place;
    ++begun_;
  }
  return found.first;
}

std::size_t ReadAhead::schedule() {
  if (pool_.threads() == 0) return 0;
  bring_forward();
  if (unstarted_ == 0 || readers_ >= pool_.threads()) return 0;
  // A reader woken for each directory that comes into the window would read it and sleep
  // again: one is woken for every few, or for one that the walk comes to soon. The window is
  // looked through only when there may be enough of them; else only its first few are.
  std::size_t wanted = 0;
  if (unstarted_ >= batch()) {
    const Unread waiting = unread(pool_.threads() * batch(), window());
    wanted = std::min<std::size_t>(waiting.count / batch(), pool_.threads());
    if (wanted == 0 && waiting.first && waiting.position < batch()) wanted = 1;
  } else if (unread(1, batch()).first) {
    wanted = 1;
  }
  if (readers_ >= wanted) return 0;
  const std::size_t more = wanted - readers_;
  readers_ = wanted;
  return more;
}

void ReadAhead::start_readers(std::unique_lock<ReadAheadLock>& lock, std::size_t count) {
  if (count == 0) return;
  // Handed over unlocked: the first few start threads, each some 50 us, which the workers
  // already started spend reading rather than waiting for the lock. A reader is never run here
  // on the caller: where no thread can be started, the walk reads every directory itself.
  lock.unlock();
  std::size_t posted = 0;
  while (posted < count && pool_.try_post([this] { read_on(); })) ++posted;
  lock.lock();
  readers_ -= count - posted;
}

void ReadAhead::note_disk_reads() {
  if (grown_.load(std::memory_order_relaxed)) return;
  thread_local long seen = -1;         // blocks this thread had read at its last look; -1: none yet
  thread_local unsigned unlooked = 0;  // directories this thread read since its last look
  if (seen >= 0 && ++unlooked < reads_between_looks) return;
  unlooked = 0;
  const long now = blocks_read_by_thread();
  const bool read = seen >= 0 && now != seen;
  seen = now;
  if (!read) return;
  // Waiting on the disk, a worker leaves its processor idle: more of them keep more reads in
  // flight, and the window of directories read ahead grows with them.
  if (slow_reads_.fetch_add(1, std::memory_order_relaxed) + 1 == slow_reads_to_grow) {
    grown_.store(true, std::memory_order_relaxed);
    pool_.grow(WorkPool::disk_bound_threads());
    // More workers than processors: a lock's owner may wait for a turn, and a spin for it waste
    // one.
    mutex_.spin_for(std::chrono::microseconds{0});
  }
}

void ReadAhead::read_on() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Pieces of a directory that another thread reads come first: it is nearer the walk.
    if (pool_.pieces_waiting()) {
      lock.unlock();
      pool_.help();
      lock.lock();
      if (stopping_) break;
    }
    if (!read_next(lock)) break;
  }
  --readers_;
}

bool ReadAhead::read_next(std::unique_lock<ReadAheadLock>& lock) {
  const std::shared_ptr<Planned> planned = first_unread();
  if (!planned) return false;
  planned->started = true;
  planned->begun = std::chrono::steady_clock::now();
  planned->reader = own_processor_clock();
  --unstarted_;
  // Swapped, not copied: no block is made under the lock, and the room goes round the threads.
  thread_local std::vector<std::shared_ptr<Planned>> taken;  // emptied before each use ends
  if (!taken_.empty()) taken.swap(taken_);
  lock.unlock();
  taken.clear();
  planned->listing = read_listing(root_, planned->locator, pool_);
  note_disk_reads();
  std::vector<std::string> below;
  if (planned->listing) below = walked_subdirectories(*planned->listing);
  lock.lock();
  planned->ready = true;
  if (planned->in_plan && planned->listing) {
    planned->held = planned->listing->entries.size();
    held_ += planned->held;
  }
  // Still to be taken: its subdirectories come right after it. Taken already: the walk plans
  // them itself when it has the listing.
  if (planned->in_plan) {
    insert(std::next(planned->place), std::move(below));
    planned->below_planned = true;
  }
  // Only the walk waits, and only for one directory: a wake-up for any other costs a switch.
  if (awaited_ == planned.get()) ready_.notify_one();
  return true;
}

}  // namespace vaultless
