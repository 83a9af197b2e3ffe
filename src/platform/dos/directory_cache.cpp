#include "platform/dos/directory_cache.h"

#include <algorithm>

namespace vaultless {

std::shared_ptr<DirectoryListing> DirectoryCache::read_listing(Volume& volume, Link& link,
                                                               const Link* parent) const {
  const std::string_view own =
      std::string_view(locators_).substr(link.locator_begin, link.locator_end - link.locator_begin);
  auto entries = volume.list_packed(own);
  if (!entries) return nullptr;
  // A backend whose locators are paths gives each subdirectory its own path, which begins with
  // the listed directory's: kept whole, the listings of a chain of deep directories held the
  // depth squared in locators.
  bool tails = !own.empty();
  for (std::size_t i = 0; tails && i < entries->size(); ++i) {
    const std::string_view locator = (*entries)[i].locator;
    tails = locator.empty() || locator.starts_with(own);
  }
  link.tails = tails;
  if (tails) entries->cut_locators(own.size());
  auto listing = std::make_shared<DirectoryListing>(std::move(*entries));
  // An empty directory holds no file to read again nor a directory below it that would ask for
  // its locator (the walk's trees of empty subdirectories pay nothing for it).
  if (listing->size() == 0) return listing;
  if (parent == nullptr)
    listing->set_origin(volume, nullptr, own, {});
  else
    listing->set_origin(volume, parent->listing, own,
                        std::string_view(locators_).substr(
                            parent->locator_begin, parent->locator_end - parent->locator_begin));
  return listing;
}

Resolved DirectoryCache::resolve_other(DriveNumber drive, Volume& volume,
                                       const std::vector<NameKey>& directories,
                                       std::size_t same_as_before) {
  if (drive_ != drive || chain_.empty()) {
    chain_.clear();
    locators_.clear();
    drive_ = drive;
    Link root{NameKey{}, nullptr, 0, 0, false, {}};
    root.listing = read_listing(volume, root, nullptr);
    if (!root.listing) {
      chain_.clear();
      return {ResolveStatus::read_failed, nullptr};
    }
    chain_.push_back(std::move(root));
  }
  // The directory of the call before (resolve() answers that itself, but for a chain just
  // read): nothing to compare.
  if (same_as_before >= directories.size() && chain_.size() == directories.size() + 1) {
    locators_.resize(chain_.back().locator_end);
    return {ResolveStatus::found, chain_.back().listing.get()};
  }
  // The chain holds the root and a leading part of the directories of the call before.
  std::size_t depth = std::min({same_as_before, directories.size(), chain_.size() - 1});
  for (; depth < directories.size(); ++depth) {
    const auto& name = directories[depth];
    if (depth + 1 < chain_.size() && chain_[depth + 1].name == name) continue;
    chain_.resize(depth + 1);
    const Link& parent = chain_[depth];
    locators_.resize(parent.locator_end);
    const auto position = parent.listing->find_directory(name);
    if (!position) return {ResolveStatus::path_not_found, nullptr};
    const std::string_view locator = parent.listing->locator_at(*position);
    Link child{name, nullptr, parent.locator_begin, 0, false, {}};
    if (!parent.tails) child.locator_begin = locators_.size();
    locators_.append(locator);
    child.locator_end = locators_.size();
    child.listing = read_listing(volume, child, &parent);
    if (!child.listing) return {ResolveStatus::read_failed, nullptr};
    chain_.push_back(std::move(child));
  }
  chain_.resize(directories.size() + 1);
  locators_.resize(chain_.back().locator_end);
  return {ResolveStatus::found, chain_.back().listing.get()};
}

void DirectoryCache::keep_mark(std::size_t depth, const DirectoryListing* listing,
                               const SearchMark& mark) {
  if (depth < chain_.size() && chain_[depth].listing.get() == listing) chain_[depth].mark = mark;
}

SearchMark DirectoryCache::mark_of(std::size_t depth, const DirectoryListing* listing) const {
  if (depth < chain_.size() && chain_[depth].listing.get() == listing) return chain_[depth].mark;
  return {};
}

}  // namespace vaultless
