/*
 * Holds a drive as a map from directory path to entries in the order they were added, duplicates
 * included. A directory's locator is its own path, so handing it back to list() finds the next
 * level. Parents must be added before what they contain.
 */
#include "support/memory/memory_volume.h"

#include <algorithm>
#include <stdexcept>

namespace vaultless {
namespace {

// Splits "DIR\SUB\NAME" into "DIR\SUB" and "NAME".
std::pair<std::string, std::string> split_path(std::string_view path) {
  const auto slash = path.rfind('\\');
  // A path without a backslash lies in the root, whose key is "".
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

}  // namespace

MemoryVolume::MemoryVolume() {
  // Creates the root's empty listing, since entry() throws for a directory that has none.
  directories_[""];
}

MemoryVolume& MemoryVolume::entry(std::string_view directory_path, DirectoryEntry entry) {
  const auto found = directories_.find(directory_path);
  if (found == directories_.end())
    throw std::invalid_argument("no directory " + std::string(directory_path));
  found->second.push_back(std::move(entry));
  return *this;
}

MemoryVolume& MemoryVolume::file(std::string_view path, std::uint32_t size,
                                 std::uint8_t attribute) {
  auto [parent, name] = split_path(path);
  DirectoryEntry item;
  item.name = name;
  item.attribute = attribute;
  item.size = size;
  return entry(parent, std::move(item));
}

MemoryVolume& MemoryVolume::directory(std::string_view path, std::uint8_t attribute) {
  auto [parent, name] = split_path(path);
  DirectoryEntry item;
  item.name = name;
  item.attribute = attribute;
  item.locator = std::string(path);
  // Goes first because it throws when the parent is missing, before a listing nobody refers to is
  // created.
  entry(parent, std::move(item));
  directories_[std::string(path)];
  return *this;
}

void MemoryVolume::remove(std::string_view path) {
  auto [parent, name] = split_path(path);
  const auto found = directories_.find(parent);
  if (found == directories_.end()) return;
  // Takes out every entry of that name; a removed directory's own listing stays and list() still
  // finds it.
  std::erase_if(found->second, [&name = name](const DirectoryEntry& e) { return e.name == name; });
}

std::optional<ClusterCounts> MemoryVolume::free_space() {
  return space;
}

std::optional<std::vector<DirectoryEntry>> MemoryVolume::list(std::string_view locator) {
  ++list_calls;
  // Runs before the checks below, so a callback that removes entries or clears readable affects
  // this very listing.
  if (on_list) on_list(locator);
  if (!readable) return std::nullopt;
  const auto found = directories_.find(locator);
  if (found == directories_.end()) return std::nullopt;
  return found->second;
}

std::optional<PackedListing> MemoryVolume::list_packed(std::string_view locator) {
  auto packed = Volume::list_packed(locator);
  if (packed) packed->set_unique_compare_forms(unique_compare_forms);
  return packed;
}

}  // namespace vaultless
