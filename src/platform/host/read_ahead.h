#pragma once
// Listings read before the walk asks for them. The walk goes depth first through the
// directories in listing order, so the plan of what comes next is the subdirectories of the
// directory just listed, ahead of what was planned before; a worker that reads a directory
// ahead plans its subdirectories right after it, so the plan reaches as deep as the reading.
// Workers read the first few dozen of the plan, each going on to the next without waiting to be
// woken, until the listings read ahead hold some tens of thousands of entries; a sleeping worker
// is woken only once a few directories wait, so that each wake-up reads several. A directory that
// the walk asks for passes over every one planned before it. The
// subdirectories of a directory wait in the plan as one list of locators, each made a directory
// of its own only as it comes near the front: a directory of 200,000 subdirectories plans them in
// a few megabytes.

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  void plan(std::vector<std::string> next);

 private:
  // A directory of the plan, or the directories of a listing still to be made such.
  struct Planned {
    std::string locator;                  // the directory; empty for a list of those to come
    bool started = false;                 // a worker has begun reading it
    bool ready = false;                   // the worker is done; `listing` holds its result
    bool below_planned = false;           // the worker planned its subdirectories
    std::unique_ptr<RawListing> listing;  // what the worker read; nothing: it could not
    std::deque<std::string> later;        // for a list: the directories not yet made such, in walk
                                    // order; let go of as they are, so the plan shrinks as it goes
  };
  using Plan = std::list<std::shared_ptr<Planned>>;

  // The directories of the window not yet begun, as far as the listings read ahead allow.
  struct Unread {
    std::shared_ptr<Planned> first;  // the first of them; nothing: none
    std::size_t position = 0;        // its place in the plan
    std::size_t count = 0;           // how many
  };

  std::size_t window() const;  // how many directories of the plan's front are read ahead
  std::size_t batch() const;   // unread directories of the window for each reader woken
  // Those of the first `positions` of the window, counting no further than `enough`; under
  // mutex_.
  Unread unread(std::size_t enough, std::size_t positions);
  // Puts the directories before `place` in the plan, as one list; under mutex_.
  void insert(Plan::iterator place, std::vector<std::string> locators);
  void bring_forward();  // the window's directories made such from their lists; under mutex_
  void schedule();  // sets workers reading while the window holds unread directories; under mutex_
  void read_on();   // a worker's job: read the frontmost unread directories of the window
  // The first unread directory of the window; nothing when all are read; under mutex_.
  std::shared_ptr<Planned> first_unread();

  DriveRoot root_;                                         // the drive
  WorkPool& pool_;                                         // the workers
  ReadAheadLock mutex_;                                    // guards everything below
  std::condition_variable_any ready_;                      // a worker finished a directory
  Plan plan_;                                              // the directories to come, in walk order
  std::unordered_map<std::string, Plan::iterator> index_;  // plan_'s directories by locator
  std::size_t readers_ = 0;                                // read_on jobs posted and not yet ended
  bool stopping_ = false;                                  // the drive is being closed
  const Planned* awaited_ = nullptr;  // the directory the walk waits for; nothing: it does not wait
  std::size_t unstarted_ = 0;         // directories of the plan made such and not yet begun
  bool settled_ = false;              // bring_forward has nothing to do until the plan changes
  bool plan_next_ = false;  // the directory taken last was planned, or nothing was, and its
                            // subdirectories are not: plan them
};

}  // namespace vaultless
