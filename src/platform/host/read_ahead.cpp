#include "platform/host/read_ahead.h"

#include <algorithm>
#include <iterator>

#include "platform/host/work_pool.h"

namespace vaultless {
namespace {
// Entries of listings read ahead and not yet taken past which no more are begun: some 5 MB, and
// room enough for dozens of ordinary directories ahead of the walk.
constexpr std::size_t held_entries = 32768;

// The directories of a listing that the walk will enter from it, in its order.
std::vector<std::string> walked_subdirectories(const RawListing& raw) {
  std::vector<std::string> below;
  for (std::size_t i = 0; i < raw.entries.size(); ++i)
    if (const ListedEntry entry = raw.entries[i]; walked(entry)) below.emplace_back(entry.locator);
  return below;
}

}  // namespace

ReadAhead::ReadAhead(DriveRoot root, WorkPool& pool) : root_(root), pool_(pool) {}

void ReadAhead::stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  plan_.clear();
  index_.clear();
  unstarted_ = 0;
  settled_ = false;
}

std::optional<RawListing> ReadAhead::take(std::string_view locator) {
  std::unique_lock lock(mutex_);
  bring_forward();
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
    if (!(*it)->locator.empty()) {
      index_.erase((*it)->locator);
      if (!(*it)->started) --unstarted_;
    }
    it = plan_.erase(it);
  }
  const std::shared_ptr<Planned> planned = *place;
  if (!planned->started) --unstarted_;
  plan_.erase(place);
  settled_ = false;
  schedule();
  if (!planned->started) {
    lock.unlock();
    return read_listing(root_, locator, pool_);
  }
  // A large directory is read in pieces that any thread may take: the walk takes some of its
  // own before it sleeps.
  if (!planned->ready) {
    lock.unlock();
    pool_.help();
    lock.lock();
  }
  awaited_ = planned.get();
  ready_.wait(lock, [&] { return planned->ready; });
  awaited_ = nullptr;
  if (planned->below_planned) plan_next_ = false;
  if (!planned->listing) return std::nullopt;
  return std::move(*planned->listing);
}

void ReadAhead::plan(std::vector<std::string> next) {
  const std::lock_guard lock(mutex_);
  if (!plan_next_) return;
  plan_next_ = false;
  insert(plan_.begin(), std::move(next));
  schedule();
}

void ReadAhead::insert(Plan::iterator place, std::vector<std::string> locators) {
  if (locators.empty()) return;
  settled_ = false;
  auto later = std::make_shared<Planned>();
  later->later.assign(std::make_move_iterator(locators.begin()),
                      std::make_move_iterator(locators.end()));
  plan_.insert(place, std::move(later));
}

std::size_t ReadAhead::batch() const {
  return 4;
}

std::size_t ReadAhead::window() const {
  return std::max(2u, pool_.threads() * 8);
}

void ReadAhead::bring_forward() {
  if (settled_) return;
  std::size_t position = 0;
  for (auto it = plan_.begin(); it != plan_.end() && position < window();) {
    Planned& item = **it;
    if (!item.locator.empty()) {
      ++it;
      ++position;
      continue;
    }
    if (item.later.empty()) {
      it = plan_.erase(it);
      continue;
    }
    std::string locator = std::move(item.later.front());
    item.later.pop_front();
    auto planned = std::make_shared<Planned>();
    planned->locator = locator;
    const auto placed = plan_.insert(it, std::move(planned));
    index_.try_emplace(std::move(locator), placed);
    ++unstarted_;
    ++position;
  }
  settled_ = true;
}

ReadAhead::Unread ReadAhead::unread(std::size_t enough, std::size_t positions) {
  bring_forward();
  Unread found;
  std::size_t held = 0;  // entries of listings read ahead and not yet taken
  std::size_t position = 0;
  const std::size_t end = std::min(positions, window());
  for (auto it = plan_.begin(); it != plan_.end() && position < end; ++it, ++position) {
    const Planned& item = **it;
    if (item.locator.empty()) break;
    if (item.ready && item.listing) held += item.listing->entries.size();
    if (item.started) continue;
    if (held >= held_entries) break;
    if (found.count++ == 0) {
      found.first = *it;
      found.position = position;
    }
    if (found.count == enough) break;
  }
  return found;
}

std::shared_ptr<ReadAhead::Planned> ReadAhead::first_unread() {
  return unread(1, window()).first;
}

void ReadAhead::schedule() {
  if (pool_.threads() == 0) return;
  bring_forward();
  if (unstarted_ == 0 || readers_ >= pool_.threads()) return;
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
  for (; readers_ < wanted; ++readers_) pool_.post([this] { read_on(); });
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
    const std::shared_ptr<Planned> planned = first_unread();
    if (!planned) break;
    planned->started = true;
    --unstarted_;
    lock.unlock();
    auto listing = read_listing(root_, planned->locator, pool_);
    std::vector<std::string> below;
    std::unique_ptr<RawListing> held;
    if (listing) {
      below = walked_subdirectories(*listing);
      held = std::make_unique<RawListing>(std::move(*listing));
    }
    lock.lock();
    planned->listing = std::move(held);
    planned->ready = true;
    // Still to be taken: its subdirectories come right after it. Taken already: the walk plans
    // them itself when it has the listing.
    const auto found = index_.find(planned->locator);
    if (found != index_.end() && found->second->get() == planned.get()) {
      insert(std::next(found->second), std::move(below));
      planned->below_planned = true;
    }
    // Only the walk waits, and only for one directory: a wake-up for any other costs a switch.
    if (awaited_ == planned.get()) ready_.notify_one();
  }
  --readers_;
}

}  // namespace vaultless
