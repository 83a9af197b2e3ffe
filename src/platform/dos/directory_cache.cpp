#include "platform/dos/directory_cache.h"

#include <algorithm>

namespace vaultless {
namespace {

std::shared_ptr<DirectoryListing> read_listing(Volume& volume, std::string_view locator) {
  auto entries = volume.list(locator);
  if (!entries) return nullptr;
  return std::make_shared<DirectoryListing>(std::move(*entries));
}

}  // namespace

Resolved DirectoryCache::resolve(DriveNumber drive, Volume& volume,
                                 const std::vector<NameKey>& directories,
                                 std::size_t same_as_before) {
  if (drive_ != drive || chain_.empty()) {
    chain_.clear();
    drive_ = drive;
    auto root = read_listing(volume, "");
    if (!root) return {ResolveStatus::read_failed, nullptr};
    chain_.push_back(Link{NameKey{}, std::move(root)});
  }
  // The chain holds the root and a leading part of the directories of the call before.
  std::size_t depth = std::min({same_as_before, directories.size(), chain_.size() - 1});
  for (; depth < directories.size(); ++depth) {
    const auto& name = directories[depth];
    if (depth + 1 < chain_.size() && chain_[depth + 1].name == name) continue;
    chain_.resize(depth + 1);
    auto& parent = *chain_[depth].listing;
    const auto position = parent.find_directory(name);
    if (!position) return {ResolveStatus::path_not_found, nullptr};
    auto child = read_listing(volume, parent.entry(*position).locator);
    if (!child) return {ResolveStatus::read_failed, nullptr};
    chain_.push_back(Link{name, std::move(child)});
  }
  chain_.resize(directories.size() + 1);
  return {ResolveStatus::found, chain_.back().listing};
}

}  // namespace vaultless
