/*
 * Scales a drive's byte sizes into four 16-bit counts by doubling the cluster size, then capping.
 */
#include "platform/common/cluster_counts.h"

#include <algorithm>

namespace vaultless {

ClusterCounts dos_cluster_counts(std::uint64_t total_bytes, std::uint64_t free_bytes) {
  constexpr std::uint64_t sector = 512;
  constexpr std::uint64_t max_clusters = 65535;
  std::uint64_t sectors_per_cluster = 1;
  // For 100,000,000 bytes the quotients 195,312 and 97,656 are too large, and 48,828 stops the
  // loop at 4 sectors.
  while (sectors_per_cluster < 64 && total_bytes / (sectors_per_cluster * sector) > max_clusters)
    sectors_per_cluster *= 2;
  const std::uint64_t cluster = sectors_per_cluster * sector;
  const std::uint64_t total = std::min(total_bytes / cluster, max_clusters);
  // Capped by the already capped total, so free never exceeds it and both fit 16 bits.
  const std::uint64_t free = std::min(free_bytes / cluster, total);
  return ClusterCounts{static_cast<std::uint16_t>(sectors_per_cluster),
                       static_cast<std::uint16_t>(free), static_cast<std::uint16_t>(sector),
                       static_cast<std::uint16_t>(total)};
}

}  // namespace vaultless
