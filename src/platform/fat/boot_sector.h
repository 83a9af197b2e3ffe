#pragma once
// The BIOS parameter block of a FAT boot sector: validation, and the layout of the volume that
// it describes. The FAT type follows from the number of clusters, as DOS decides it.

#include <cstdint>
#include <optional>
#include <span>

namespace vaultless {

enum class FatType { fat12, fat16, fat32 };

// Where a volume keeps its parts, in bytes from the volume's first byte.
struct FatLayout {
  FatType type = FatType::fat12;          // width of a FAT entry
  std::uint32_t bytes_per_sector = 0;     // 512 to 4096
  std::uint32_t sectors_per_cluster = 0;  // 1 to 128
  std::uint32_t cluster_bytes = 0;        // bytes_per_sector x sectors_per_cluster
  std::uint32_t cluster_count = 0;        // data clusters, numbered 2 to cluster_count + 1
  std::uint64_t fat_offset = 0;           // the FAT that DOS reads (the active one on FAT32)
  std::uint64_t fat_bytes = 0;            // length of one FAT
  std::uint64_t root_offset = 0;          // fixed root directory of FAT12 and FAT16
  std::uint32_t root_bytes = 0;           // its length; 0 on FAT32
  std::uint32_t root_cluster = 0;         // first cluster of the FAT32 root directory; 0 otherwise
  std::uint64_t data_offset = 0;          // cluster 2
  std::uint64_t volume_bytes = 0;         // the whole volume as the boot sector sizes it
};

// The layout that a boot sector (its first 512 bytes at least) describes; nothing when it
// describes no FAT volume, or one whose parts do not fit together.
std::optional<FatLayout> read_boot_sector(std::span<const std::uint8_t> sector);

}  // namespace vaultless
