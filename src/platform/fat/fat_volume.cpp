/*
 * Lists directories and reports cluster counts for a FAT volume. A locator is resolved to first
 * clusters, which lead to the fixed root area or to a cluster chain; both paths hand raw bytes to
 * read_directory_entries. The free count and the map of subdirectories already listed outlive a
 * call, so a later listing can depend on earlier ones.
 */
#include "platform/fat/fat_volume.h"

#include <algorithm>
#include <functional>

#include "platform/common/cluster_counts.h"
#include "platform/fat/fat_directory.h"

namespace vaultless {
namespace {

constexpr std::uint64_t max_directory_bytes = 65536 * directory_entry_bytes;
constexpr std::uint64_t read_chunk_bytes = 256 * 1024;  // one request of a long run
// The most that DOS's 16-bit answer can show in real clusters, and in bytes.
constexpr std::uint64_t max_real_clusters = 65535;
constexpr std::uint64_t max_real_bytes = 64ull * 512 * 65535;

}  // namespace

// Members are built in declaration order, so region_ must stay declared before table_, which keeps
// a reference to it.
FatVolume::FatVolume(ImageRegion region, const FatLayout& layout)
    : region_(std::move(region)), layout_(layout), table_(region_, layout_) {}

std::optional<ClusterCounts> FatVolume::free_space() {
  if (!free_count_) free_count_ = table_.free_clusters();
  const std::uint64_t total = layout_.cluster_count;
  const std::uint64_t cluster = layout_.cluster_bytes;
  // Real counts must fit the 16-bit casts below. With 32,768-byte clusters, 65,535 of them make
  // 2,147,450,880 bytes and still pass; one more takes the other branch.
  if (total > max_real_clusters || total * cluster > max_real_bytes)
    return dos_cluster_counts(total * cluster, *free_count_ * cluster);
  return ClusterCounts{static_cast<std::uint16_t>(layout_.sectors_per_cluster),
                       static_cast<std::uint16_t>(*free_count_),
                       static_cast<std::uint16_t>(layout_.bytes_per_sector),
                       static_cast<std::uint16_t>(total)};
}

std::optional<std::vector<DirectoryEntry>> FatVolume::list(std::string_view locator) {
  auto ancestry = locator_clusters(locator);
  if (!ancestry) return std::nullopt;
  const bool fat32 = layout_.type == FatType::fat32;
  // The root goes in front, so back() remains the directory being listed.
  if (fat32) ancestry->insert(ancestry->begin(), layout_.root_cluster);
  const DirectoryPlace place{locator, *ancestry};
  if (!locator.empty()) {
    const std::size_t key = std::hash<std::string_view>{}(locator);
    // try_emplace leaves an existing entry alone: the same locator may list again, another one is
    // refused. The claim is made before reading, so it stands even if the listing fails.
    const auto [held, first] = first_locators_.try_emplace(ancestry->back(), key);
    if (!first && held->second != key) return std::nullopt;
    return list_chain(ancestry->back(), place);
  }
  return fat32 ? list_chain(layout_.root_cluster, place) : list_root_area(place);
}

std::optional<std::vector<DirectoryEntry>> FatVolume::list_root_area(const DirectoryPlace& place) {
  std::vector<std::uint8_t> bytes(layout_.root_bytes);
  if (!region_.read(layout_.root_offset, bytes)) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  read_directory_entries(bytes, layout_.type, place, entries);
  return entries;
}

std::optional<std::vector<DirectoryEntry>> FatVolume::list_chain(std::uint32_t first,
                                                                 const DirectoryPlace& place) {
  if (!table_.is_data_cluster(first)) return std::nullopt;
  const std::uint64_t cluster = layout_.cluster_bytes;
  const auto max_clusters =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, max_directory_bytes / cluster));
  std::vector<DirectoryEntry> entries;
  std::vector<std::uint8_t> bytes;
  std::uint64_t clusters_read = 0;  // clusters of the chain whose entries are in
  // Reads a part of a run and takes its entries: false when the listing ends there.
  auto take = [&](std::uint64_t offset, std::uint64_t length, bool& readable) {
    bytes.resize(length);
    readable = region_.read(offset, bytes);
    // Leaving before any entry is taken lets the same clusters be reread singly without
    // duplicates.
    if (!readable) return false;
    clusters_read += length / cluster;
    return read_directory_entries(bytes, layout_.type, place, entries);
  };
  // Requests of whole clusters, as many as fit in one chunk.
  const std::uint64_t chunk = std::max(cluster, read_chunk_bytes / cluster * cluster);
  for (const ClusterRun& run : table_.chain(first, max_clusters)) {
    // Data clusters are numbered from 2, so cluster 5 starts three clusters past data_offset.
    const std::uint64_t start = layout_.data_offset + (run.first - 2ull) * cluster;
    const std::uint64_t length = run.count * cluster;
    for (std::uint64_t done = 0; done < length; done += chunk) {
      const std::uint64_t piece = std::min(chunk, length - done);
      bool readable = false;
      if (take(start + done, piece, readable)) continue;
      if (readable) return entries;
      // A piece that cannot be read whole is read cluster by cluster up to the first failure.
      for (std::uint64_t at = 0; at < piece; at += cluster) {
        if (take(start + done + at, cluster, readable)) continue;
        // Failure is reported only if no cluster was read at all; if the third is the first bad
        // one, the entries of two are returned.
        if (!readable && clusters_read == 0) return std::nullopt;
        return entries;
      }
    }
  }
  return entries;
}

}  // namespace vaultless
