#pragma once
// Function 36h's answer for a drive measured in bytes, as DOS 7.1 reports large drives.

#include <cstdint>

#include "platform/volume.h"

namespace vaultless {

// 512-byte sectors, the smallest cluster of 1 to 64 sectors that keeps the count within 65,535
// clusters; anything beyond 64 x 512 x 65,535 bytes (2,147,450,880) shows as that much.
ClusterCounts dos_cluster_counts(std::uint64_t total_bytes, std::uint64_t free_bytes);

}  // namespace vaultless
