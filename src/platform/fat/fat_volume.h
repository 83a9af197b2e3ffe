#pragma once
// A FAT volume of a disk image as a drive. A directory's locator is the path of first clusters,
// and of places in the listings, that leads to it (fat_directory.h); the root ("") is the fixed
// root area of FAT12 and FAT16, or the root cluster of FAT32.
//
// A directory is read until its end mark, its last cluster, or the 65,536 entries that DOS
// allows a directory at most. A chain that breaks (a free, bad or out-of-range entry, a loop,
// an unreadable cluster) ends the listing there: the entries read before stand.
//
// A subdirectory is listed under the first locator that reached it, and again under that one
// only. In a damaged image whose directories share a subdirectory (two entries giving the same
// first cluster) the second entry lists nothing, as a loop does: a walk then reads each
// directory once, not once for every path to it, which doubles at every level that shares.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/fat/boot_sector.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_table.h"
#include "platform/fat/image_region.h"
#include "platform/volume.h"

namespace vaultless {

// One FAT volume read through its region of the image.
class FatVolume : public Volume {
 public:
  FatVolume(ImageRegion region, const FatLayout& layout);
  FatVolume(const FatVolume&) = delete;  // the table refers to region_
  FatVolume& operator=(const FatVolume&) = delete;

  std::optional<ClusterCounts> free_space() override;
  bool is_remote() const override { return false; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override;

  // Where the volume keeps its parts, as its boot sector gives them.
  const FatLayout& layout() const { return layout_; }

 private:
  // The fixed root area of FAT12 and FAT16, read in one request.
  std::optional<std::vector<DirectoryEntry>> list_root_area(const DirectoryPlace& place);
  // A directory in a cluster chain, read a run of clusters at a time.
  std::optional<std::vector<DirectoryEntry>> list_chain(std::uint32_t first,
                                                        const DirectoryPlace& place);

  ImageRegion region_;                       // the volume's bytes in the image
  FatLayout layout_;                         // where its parts lie
  FatTable table_;                           // its allocation table
  std::optional<std::uint32_t> free_count_;  // free clusters, counted on first request
  // Each subdirectory's first cluster listed so far, with a hash of the locator it was listed by
  // (two locators that meet in one hash let one more listing through, no more).
  std::unordered_map<std::uint32_t, std::size_t> first_locators_;
};

}  // namespace vaultless
