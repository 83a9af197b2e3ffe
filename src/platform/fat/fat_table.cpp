/*
 * Reads a volume's FAT piece by piece as entries are asked for, and follows cluster chains through
 * it. A lookup passes from next through entry and byte_at to block, which loads a piece at first
 * use and keeps it in blocks_, or notes in unreadable_ that it failed so that it is not read
 * again. Damage raises no error: a bad link or an unreadable piece just ends a chain. Lookups
 * change these shared vectors without a lock.
 */
#include "platform/fat/fat_table.h"

#include <algorithm>
#include <unordered_set>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

// A multiple of 2 and of 4, so no FAT16 or FAT32 entry straddles two blocks; free_clusters relies
// on this. The largest FAT12 table in use, 4086 entries or 6129 bytes, fits into one.
constexpr std::uint64_t block_bytes = 64 * 1024;

// Bytes of the table that hold the entries of clusters 0 to cluster_count + 1.
std::uint64_t used_table_bytes(const FatLayout& layout) {
  const std::uint64_t entries = static_cast<std::uint64_t>(layout.cluster_count) + 2;
  switch (layout.type) {
    case FatType::fat12:
      // An entry takes one and a half bytes, rounded up at the end: 2849 entries need 4274 bytes.
      return (entries * 3 + 1) / 2;
    case FatType::fat16:
      return entries * 2;
    case FatType::fat32:
      return entries * 4;
  }
  return 0;
}

// The smallest entry value that marks a bad cluster; end marks lie above it.
std::uint32_t bad_mark(FatType type) {
  switch (type) {
    case FatType::fat12:
      return 0xFF7;
    case FatType::fat16:
      return 0xFFF7;
    case FatType::fat32:
      return 0x0FFFFFF7;
  }
  return 0;
}

}  // namespace

FatTable::FatTable(const ImageRegion& volume, const FatLayout& layout)
    : volume_(volume), layout_(layout) {
  // Only the part of the FAT that holds entries of real clusters gets blocks. The largest FAT16
  // table, 65526 entries or 131052 bytes, needs two.
  const std::uint64_t bytes = std::min(used_table_bytes(layout), layout.fat_bytes);
  const std::size_t count = static_cast<std::size_t>((bytes + block_bytes - 1) / block_bytes);
  blocks_.resize(count);
  unreadable_.resize(count);
}

bool FatTable::is_data_cluster(std::uint32_t cluster) const {
  // The first test keeps the subtraction from wrapping for clusters 0 and 1.
  return cluster >= 2 && cluster - 2 < layout_.cluster_count;
}

const std::vector<std::uint8_t>* FatTable::block(std::uint64_t offset) {
  const std::uint64_t index = offset / block_bytes;
  if (index >= blocks_.size() || unreadable_[index]) return nullptr;
  auto& held = blocks_[index];
  // An empty vector means not loaded yet, so a block that was loaded must never be empty.
  if (held.empty()) {
    const std::uint64_t start = index * block_bytes;
    // The last block may be shorter. start lies below fat_bytes because the number of blocks was
    // worked out from no more than that.
    const std::uint64_t length = std::min(block_bytes, layout_.fat_bytes - start);
    held.resize(length);
    if (!volume_.read(layout_.fat_offset + start, held)) {
      // Without this the block would look loaded, and its zeros would read as free clusters. The
      // swap also gives the memory back.
      std::vector<std::uint8_t>().swap(held);
      unreadable_[index] = true;
      return nullptr;
    }
  }
  return &held;
}

std::optional<std::uint8_t> FatTable::byte_at(std::uint64_t offset) {
  const auto* held = block(offset);
  if (held == nullptr) return std::nullopt;
  const std::uint64_t within = offset % block_bytes;
  if (within >= held->size()) return std::nullopt;
  return (*held)[within];
}

std::optional<std::uint32_t> FatTable::entry(std::uint32_t cluster) {
  const std::uint64_t n = cluster;
  const std::uint64_t width = layout_.type == FatType::fat12   ? 0
                              : layout_.type == FatType::fat16 ? 2
                                                               : 4;
  // A FAT12 entry starts at byte n x 3 / 2, rounded down: cluster 4 at byte 6, cluster 5 at byte
  // 7.
  const std::uint64_t offset = width == 0 ? n * 3 / 2 : n * width;
  std::uint32_t value = 0;
  const std::uint64_t bytes = width == 0 ? 2 : width;
  for (std::uint64_t i = 0; i < bytes; ++i) {
    const auto b = byte_at(offset + i);
    if (!b) return std::nullopt;
    value |= static_cast<std::uint32_t>(*b) << (8 * i);
  }
  switch (layout_.type) {
    case FatType::fat12:
      // Two neighbours share a byte. From bytes 34h 12h the value is 0x1234; an odd cluster takes
      // the upper 12 bits, 0x123, an even one the lower, 0x234.
      return (n & 1) != 0 ? value >> 4 : value & 0xFFF;
    case FatType::fat16:
      return value;
    case FatType::fat32:
      return value & 0x0FFFFFFF;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FatTable::next(std::uint32_t cluster) {
  if (!is_data_cluster(cluster)) return std::nullopt;
  const auto value = entry(cluster);
  // Bad and end marks stop here, and so do values that name no data cluster: 0 for a free one, 1,
  // and numbers past the last cluster. The caller cannot tell these cases apart.
  if (!value || *value >= bad_mark(layout_.type) || !is_data_cluster(*value)) return std::nullopt;
  return value;
}

// Collects the chain as runs of adjacent clusters: 5, 6, 7, 20 becomes {5, 3} and {20, 1}. The
// result is empty when first is no data cluster, and holds max_clusters clusters at most.
std::vector<ClusterRun> FatTable::chain(std::uint32_t first, std::uint32_t max_clusters) {
  std::vector<ClusterRun> runs;
  if (!is_data_cluster(first) || max_clusters == 0) return runs;
  std::unordered_set<std::uint32_t> held{first};  // clusters taken so far
  runs.push_back(ClusterRun{first, 1});
  std::uint32_t cluster = first;
  for (std::uint32_t taken = 1; taken < max_clusters; ++taken) {
    const auto following = next(cluster);
    // A cluster met before means that the chain loops; stopping there keeps each cluster in the
    // result once.
    if (!following || !held.insert(*following).second) break;
    cluster = *following;
    ClusterRun& last = runs.back();
    if (cluster == last.first + last.count)
      ++last.count;
    else
      runs.push_back(ClusterRun{cluster, 1});
  }
  return runs;
}

std::uint32_t FatTable::free_clusters() {
  std::uint32_t free = 0;
  if (layout_.type == FatType::fat12) {
    // At most 4084 clusters: one block, entries straddling bytes.
    for (std::uint32_t cluster = 2; is_data_cluster(cluster); ++cluster) {
      // An entry that cannot be read is not counted as free.
      const auto value = entry(cluster);
      if (value && *value == 0) ++free;
    }
    return free;
  }
  // Wider tables are counted block by block; blocks not yet held are read into scratch and
  // not kept, so that counting a large table costs no lasting memory.
  const std::uint64_t width = layout_.type == FatType::fat16 ? 2 : 4;
  const std::uint64_t end = (static_cast<std::uint64_t>(layout_.cluster_count) + 2) * width;
  std::vector<std::uint8_t> scratch;
  for (std::size_t index = 0; index < blocks_.size(); ++index) {
    const std::uint64_t start = index * block_bytes;
    const std::vector<std::uint8_t>* bytes = &blocks_[index];
    // Blocks already held are used as they are. A failed read into scratch is not noted in
    // unreadable_, so a later lookup may still try that block.
    if (bytes->empty()) {
      if (unreadable_[index]) continue;
      scratch.resize(std::min(block_bytes, layout_.fat_bytes - start));
      if (!volume_.read(layout_.fat_offset + start, scratch)) continue;
      bytes = &scratch;
    }
    // Entries 0 and 1 are skipped, which matters only in the first block: counting starts at byte
    // 4 for FAT16 and at byte 8 for FAT32.
    const std::uint64_t first = std::max<std::uint64_t>(start, 2 * width);
    // The FAT may be longer than its clusters need; without this bound, zeros after the last entry
    // would count as free clusters.
    const std::uint64_t last = std::min<std::uint64_t>(start + bytes->size(), end);
    for (std::uint64_t at = first; at + width <= last; at += width) {
      const std::uint8_t* p = bytes->data() + (at - start);
      // FAT32 entries use 28 bits; the top four are reserved.
      const std::uint32_t value = width == 2 ? read_le16(p) : read_le32(p) & 0x0FFFFFFF;
      if (value == 0) ++free;
    }
  }
  return free;
}

}  // namespace vaultless
