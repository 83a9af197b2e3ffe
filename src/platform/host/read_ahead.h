#pragma once
// Listings read before the walk asks for them. The walk goes depth first through the
// directories in listing order, so the plan of what comes next is the subdirectories of the
// directory just listed, ahead of what was planned before; a worker that reads a directory
// ahead plans its subdirectories right after it, so the plan reaches as deep as the reading.
// Workers read the first few dozen of the plan, each going on to the next without waiting to be
// woken, until the listings read ahead hold some tens of thousands of entries; a sleeping worker
// is woken only once a few directories wait, so that each wake-up reads several. A directory that
// the walk asks for passes over every one planned before it; where the workers take every
// processor, the walk reads the next unread directories itself while it waits for one, and with
// many workers reads again a small one whose worker is held up while others are ahead. The
// subdirectories of a directory wait in the plan as one list of locators, each made a directory
// of its own only as it comes near the front: a directory of 200,000 subdirectories plans them in
// a few megabytes. Once the workers' reads wait on the disk (the tree is not in memory), more
// workers are started, for more reads in flight, and the window grows with them.

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/listing_reader.h"
#include "platform/host/read_ahead_lock.h"

namespace vaultless {

class WorkPool;

class ReadAhead {
 public:
  ReadAhead(DriveRoot root, WorkPool& pool);
  void stop();  // no more reading ahead: workers end after the directory in hand

  // The listing of `locator`, read ahead or now; then `next`, the directories that the walk
  // will enter from it, in order, go to the front of the plan.
  std::optional<RawListing> take(std::string_view locator);
  // Whether the directory taken last wants its subdirectories planned: false where a worker
  // planned them as it read it, and plan would drop them. The walk's own state, read by it alone.
  bool wants_plan() const { return plan_next_; }
  void plan(std::vector<std::string> next);

 private:
  struct Planned;
  using Plan = std::list<std::shared_ptr<Planned>>;

  // A directory of the plan, or the directories of a listing still to be made such.
  struct Planned {
    std::string locator;   // the directory; empty for a list of those to come
    bool started = false;  // a worker has begun reading it
    // The worker is done; `listing` holds its result. Set under the lock, and looked at without
    // it by the walk that waits a moment for it.
    std::atomic<bool> ready{false};
    std::chrono::steady_clock::time_point begun{};  // when the worker began it
    std::optional<clockid_t> reader;                // its reader's processor time clock, if any
    bool below_planned = false;                     // the worker planned its subdirectories
    bool in_plan = false;                           // a directory still in plan_, at `place`
    std::size_t held = 0;  // its entries counted in held_ while in the plan
    Plan::iterator place;  // where it is in plan_, while in_plan
    // What the worker read, held in place (no allocation of its own); nothing: it could not.
    // Written by the worker before it sets `ready` under the lock, read by others only after.
    std::optional<RawListing> listing;
    // For a list: the directories not yet made such, in walk order; let go of as they are, so
    // the plan shrinks as it goes. A directory has none, and costs no allocation for it.
    std::optional<std::deque<std::string>> later;

    bool is_list() const { return later.has_value(); }
  };

  // The directories of the window not yet begun, as far as the listings read ahead allow.
  struct Unread {
    std::shared_ptr<Planned> first;  // the first of them; nothing: none
    std::size_t position = 0;        // its place in the plan
    std::size_t count = 0;           // how many
  };

  // The listing of a directory that a worker has begun and not finished, read by the walk
  // itself where the worker seems held up (its processor time, read from `reader`, grows slowly)
  // and the directory is small; else nothing, and `read` false. Unlocked.
  std::optional<RawListing> read_stalled(const Planned& planned, std::string_view locator,
                                         std::chrono::steady_clock::time_point begun,
                                         std::optional<clockid_t> reader, bool& read);
  std::size_t window() const;  // how many directories of the plan's front are read ahead
  std::size_t batch() const;   // unread directories of the window for each reader woken
  // Those of the first `positions` of the window, counting no further than `enough`; none
  // past the first few while the listings read ahead hold enough entries; under mutex_.
  Unread unread(std::size_t enough, std::size_t positions);
  void leave_plan(Planned& item);  // `item` goes out of the plan; under mutex_
  // Puts the directories before `place` in the plan, as one list; under mutex_.
  void insert(Plan::iterator place, std::vector<std::string> locators);
  void bring_forward();  // the window's directories made such from their lists; under mutex_
  // How many more workers to set reading while the window holds unread directories, counted in
  // readers_ already; under mutex_.
  std::size_t schedule();
  // Hands `count` readers counted by schedule to the pool. `lock` holds mutex_ before and after,
  // and not while they are handed over (a thread may be started for them).
  void start_readers(std::unique_lock<ReadAheadLock>& lock, std::size_t count);
  void read_on();  // a worker's job: read the frontmost unread directories of the window
  // Reads the frontmost unread directory of the window and plans what it holds; false when
  // there is none. `lock` holds mutex_ before and after.
  bool read_next(std::unique_lock<ReadAheadLock>& lock);
  // Counts a directory whose reading read the disk (the calling thread's blocks read grew since
  // its last look, made after every few directories), and starts more workers after a few;
  // unlocked.
  void note_disk_reads();
  // The first unread directory of the window; nothing when all are read; under mutex_.
  std::shared_ptr<Planned> first_unread();

  DriveRoot root_;                     // the drive
  WorkPool& pool_;                     // the workers
  ReadAheadLock mutex_;                // guards everything below
  std::condition_variable_any ready_;  // a worker finished a directory
  Plan plan_;                          // the directories to come, in walk order
  std::size_t readers_ = 0;            // read_on jobs posted and not yet ended
  const bool walk_reads_;              // the walk reads ahead while it waits
  const bool walk_rereads_;  // the walk reads a small directory again whose worker is held up
  bool stopping_ = false;    // the drive is being closed
  const Planned* awaited_ = nullptr;  // the directory the walk waits for; nothing: it does not wait
  std::size_t unstarted_ = 0;         // directories of the plan made such and not yet begun
  // The first run_ items of plan_ are directories made such; run_end_ is the one after them
  // (plan_.begin() stands for it while run_ is 0), so that bringing forward goes on from there
  // instead of looking through the whole window for each directory taken.
  std::size_t run_ = 0;
  Plan::iterator run_end_;  // valid while run_ > 0
  // The first begun_ items of plan_ are directories begun, the last of them at begun_last_: a
  // worker looks for the next to read after them, not through the whole window each time.
  std::size_t begun_ = 0;
  Plan::iterator begun_last_;  // valid while begun_ > 0
  std::size_t held_ = 0;       // entries of the listings read ahead and still in the plan
  // Directories the walk took, for the next worker to let go of: their blocks were made on the
  // workers' threads, and a block given back on another thread costs it the more.
  std::vector<std::shared_ptr<Planned>> taken_;
  // The directory taken last was planned, or nothing was, and its subdirectories are not: plan
  // them. Written and read only by the thread that takes (under mutex_ or not).
  bool plan_next_ = false;

  std::atomic<unsigned> slow_reads_{0};  // looks at blocks read that found the disk read
  std::atomic<bool> grown_{false};       // more workers were started for reads that wait
};

}  // namespace vaultless
