#pragma once
// The file allocation table of a volume: the next cluster of a chain, the chains of
// directories as runs of consecutive clusters, and the count of free clusters. The table is
// read in blocks as they are first needed and kept.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/fat/boot_sector.h"
#include "platform/fat/image_region.h"

namespace vaultless {

// Consecutive clusters of a chain, read with one request.
struct ClusterRun {
  std::uint32_t first = 0;  // first cluster of the run
  std::uint32_t count = 0;  // clusters in the run
};

// The table of one volume, as DOS reads it: the active copy, entries of 12, 16 or 28 bits.
class FatTable {
 public:
  FatTable(const ImageRegion& volume, const FatLayout& layout);

  // Whether a cluster number names a data cluster of the volume.
  bool is_data_cluster(std::uint32_t cluster) const;
  // The cluster after this one; nothing at the end mark, and nothing where the chain breaks
  // (a free, bad or reserved entry, a number outside the volume, an unreadable table).
  std::optional<std::uint32_t> next(std::uint32_t cluster);
  // The chain from first, at most max_clusters long, ending early where it breaks or comes
  // back to a cluster it already holds.
  std::vector<ClusterRun> chain(std::uint32_t first, std::uint32_t max_clusters);
  // Entries that hold 0, over all data clusters.
  std::uint32_t free_clusters();

 private:
  // The raw entry of a cluster; nothing when its part of the table cannot be read.
  std::optional<std::uint32_t> entry(std::uint32_t cluster);
  // The byte of the table at offset; nothing when its block cannot be read.
  std::optional<std::uint8_t> byte_at(std::uint64_t offset);
  // The block holding offset, read on first use; nullptr when it cannot be read.
  const std::vector<std::uint8_t>* block(std::uint64_t offset);

  const ImageRegion& volume_;                      // the volume the table belongs to
  FatLayout layout_;                               // where the table is and how wide its entries
  std::vector<std::vector<std::uint8_t>> blocks_;  // the table by blocks; empty: not read yet
  std::vector<bool> unreadable_;                   // blocks that failed to read
};

}  // namespace vaultless
