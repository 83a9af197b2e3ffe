#pragma once
// Listings read before the walk asks for them. The walk goes depth first through the
// directories in listing order, so the plan of what comes next is the subdirectories of the
// directory just listed, ahead of what was planned before; workers read the first few of the
// plan, and a directory that the walk asks for passes over every one planned before it.

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/listing_reader.h"

namespace vaultless {

class WorkPool;

class ReadAhead {
 public:
  ReadAhead(DriveRoot root, WorkPool& pool);

  // The listing of `locator`, read ahead or now; then `next`, the directories that the walk
  // will enter from it, in order, go to the front of the plan.
  std::optional<RawListing> take(std::string_view locator);
  void plan(const std::vector<std::string>& next);

 private:
  // A directory of the plan.
  struct Planned {
    std::string locator;                // the directory
    bool started = false;               // a worker has begun reading it
    bool ready = false;                 // the worker is done; `listing` holds its result
    std::optional<RawListing> listing;  // what the worker read
  };
  using Plan = std::list<std::shared_ptr<Planned>>;

  std::size_t window() const;  // how many directories of the plan's front are read ahead
  void schedule();   // hands the waiting directories of the window to workers; under mutex_
  void read_next();  // a worker's job: read the frontmost waiting directory of the window

  DriveRoot root_;                                         // the drive
  WorkPool& pool_;                                         // the workers
  std::mutex mutex_;                                       // guards everything below
  std::condition_variable ready_;                          // a worker finished a directory
  Plan plan_;                                              // the directories to come, in walk order
  std::unordered_map<std::string, Plan::iterator> index_;  // plan_ by locator
  std::size_t posted_ = 0;                                 // read_next jobs not yet started
  bool plan_next_ = false;  // the directory taken last was planned, or nothing was: plan its own
};

}  // namespace vaultless
