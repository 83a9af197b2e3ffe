#include "platform/host/read_ahead.h"

#include <algorithm>

#include "platform/host/work_pool.h"

namespace vaultless {

ReadAhead::ReadAhead(DriveRoot root, WorkPool& pool) : root_(root), pool_(pool) {}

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
  const Plan::iterator front = plan_.begin();
  for (const auto& locator : next) {
    if (index_.contains(locator)) continue;
    const auto placed = plan_.insert(
        front, std::make_shared<Planned>(Planned{locator, false, false, std::nullopt}));
    index_.emplace(locator, placed);
  }
  schedule();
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
  for (; posted_ < waiting; ++posted_) pool_.post([this] { read_next(); });
}

void ReadAhead::read_next() {
  std::shared_ptr<Planned> planned;
  {
    const std::lock_guard lock(mutex_);
    --posted_;
    std::size_t position = 0;
    for (auto it = plan_.begin(); it != plan_.end() && position < window(); ++it, ++position) {
      if (!(*it)->started) {
        planned = *it;
        break;
      }
    }
    if (!planned) return;
    planned->started = true;
  }
  auto listing = read_listing(root_, planned->locator, pool_);
  {
    const std::lock_guard lock(mutex_);
    planned->listing = std::move(listing);
    planned->ready = true;
  }
  ready_.notify_all();
}

}  // namespace vaultless
