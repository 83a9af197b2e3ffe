#pragma once
// A drive held in memory for tests: entries, attributes, sizes and order as the test sets them,
// and failures on demand.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume.h"

namespace vaultless {

// Directories are named by their path below the root, components joined by "\" ("" = root).
class MemoryVolume : public Volume {
 public:
  MemoryVolume();

  // Appends a file to its directory, which must exist; path "DIR\NAME.EXT".
  MemoryVolume& file(std::string_view path, std::uint32_t size,
                     std::uint8_t attribute = attribute_bits::archive);
  // Appends a directory to its parent and creates its empty listing.
  MemoryVolume& directory(std::string_view path,
                          std::uint8_t attribute = attribute_bits::directory);
  // Appends any entry to a directory as it stands, "." and ".." included.
  MemoryVolume& entry(std::string_view directory_path, DirectoryEntry entry);
  // Takes an entry out of its directory, as when a file is deleted during a walk.
  void remove(std::string_view path);

  std::optional<ClusterCounts> free_space() override;
  bool is_remote() const override { return remote; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override;
  // list()'s entries packed, marked as the test says for unique compare forms.
  std::optional<PackedListing> list_packed(std::string_view locator) override;

  std::optional<ClusterCounts> space = ClusterCounts{4, 100, 512, 1000};  // nothing: no answer
  bool remote = false;                                                    // network or CD-ROM drive
  bool readable = true;                           // false: every listing fails
  int list_calls = 0;                             // listings read so far
  std::function<void(std::string_view)> on_list;  // called before each listing
  // Every listing vouches that no two names share a compare form and none holds a wildcard, as
  // a host drive's do; the test makes it so.
  bool unique_compare_forms = false;

 private:
  std::map<std::string, std::vector<DirectoryEntry>, std::less<>> directories_;  // by path
};

}  // namespace vaultless
