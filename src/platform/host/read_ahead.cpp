#include "platform/host/read_ahead.h"

#include <algorithm>

#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

// The directories of a listing that the walk will enter from it, in its order.
std::vector<std::string> walked_subdirectories(std::string_view locator, const RawListing& raw) {
  std::vector<std::string> below;
  for (std::size_t i = 0; i < raw.entries.size(); ++i)
    if (walked(raw.entries[i])) below.push_back(child_locator(locator, raw.names[i]));
  return below;
}

}  // namespace

ReadAhead::ReadAhead(DriveRoot root, WorkPool& pool) : root_(root), pool_(pool) {}

void ReadAhead::stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  plan_.clear();
  index_.clear();
}

std::optional<RawListing> ReadAhead::take(std::string_view locator) {
  std::unique_lock lock(mutex_);
  const auto found = index_.find(std::string(locator));
  plan_next_ = found != index_.end() || plan_.empty();
  if (found == index_.end()) {
    lock.unlock();
    return read_listing(root_, locator, pool_);
  }
  // The walk has passed over whatever was planned before this directory.
  const Plan::iterator place = found->second;
  index_.erase(found);
  for (auto it = plan_.begin(); it != place;) {
    index_.erase((*it)->locator);
    it = plan_.erase(it);
  }
  const std::shared_ptr<Planned> planned = *place;
  plan_.erase(place);
  schedule();
  if (!planned->started) {
    lock.unlock();
    return read_listing(root_, locator, pool_);
  }
  ready_.wait(lock, [&] { return planned->ready; });
  return std::move(planned->listing);
}

void ReadAhead::plan(const std::vector<std::string>& next) {
  const std::lock_guard lock(mutex_);
  if (!plan_next_) return;
  plan_next_ = false;
  insert(plan_.begin(), next);
  schedule();
}

void ReadAhead::insert(Plan::iterator place, const std::vector<std::string>& locators) {
  for (const auto& locator : locators) {
    if (index_.contains(locator)) continue;
    const auto placed = plan_.insert(
        place, std::make_shared<Planned>(Planned{locator, false, false, std::nullopt}));
    index_.emplace(locator, placed);
  }
}

std::size_t ReadAhead::window() const {
  return std::max(2u, pool_.threads() * 2);
}

void ReadAhead::schedule() {
  if (pool_.threads() == 0) return;
  std::size_t waiting = 0;
  std::size_t position = 0;
  for (auto it = plan_.begin(); it != plan_.end() && position < window(); ++it, ++position)
    if (!(*it)->started) ++waiting;
  for (; readers_ < std::min<std::size_t>(waiting, pool_.threads()); ++readers_)
    pool_.post([this] { read_on(); });
}

void ReadAhead::read_on() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::shared_ptr<Planned> planned;
    std::size_t position = 0;
    for (auto it = plan_.begin(); it != plan_.end() && position < window(); ++it, ++position) {
      if (!(*it)->started) {
        planned = *it;
        break;
      }
    }
    if (!planned) break;
    planned->started = true;
    lock.unlock();
    auto listing = read_listing(root_, planned->locator, pool_);
    std::vector<std::string> below;
    if (listing) below = walked_subdirectories(planned->locator, *listing);
    lock.lock();
    planned->listing = std::move(listing);
    planned->ready = true;
    // Still to be taken: its subdirectories come right after it. Taken already: the walk plans
    // them itself when it has the listing.
    const auto found = index_.find(planned->locator);
    if (found != index_.end()) insert(std::next(found->second), below);
    ready_.notify_all();
  }
  --readers_;
}

}  // namespace vaultless
