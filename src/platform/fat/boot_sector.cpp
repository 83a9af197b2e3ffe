/*
 * Turns the raw fields of a boot sector into the byte offsets of the FAT, the root directory and
 * the data area. Fields are first checked one by one, then the layout is worked out in sectors and
 * checked as a whole, so a caller gets either a layout that passed every test or nothing. The form
 * of the parameter block decides whether the root is a fixed area or a cluster chain.
 */
#include "platform/fat/boot_sector.h"

#include <bit>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

// subspan does not check its range; the size test at the top of read_boot_sector covers the
// offsets used there.
std::uint16_t little16(std::span<const std::uint8_t> b, std::size_t at) {
  return read_le16(b.subspan(at, 2).data());
}

std::uint32_t little32(std::span<const std::uint8_t> b, std::size_t at) {
  return read_le32(b.subspan(at, 4).data());
}

// The largest cluster counts of FAT12 and FAT16; more clusters make the next wider type.
constexpr std::uint32_t max_fat12_clusters = 4084;
constexpr std::uint32_t max_fat16_clusters = 65524;
// Clusters are numbered from 2, so the highest number is then 0x0FFFFFF6, just below the
// bad-cluster mark 0x0FFFFFF7.
constexpr std::uint32_t max_fat32_clusters = 0x0FFFFFF5;

}  // namespace

std::optional<FatLayout> read_boot_sector(std::span<const std::uint8_t> sector) {
  if (sector.size() < 512) return std::nullopt;
  // DOS takes the parameter block only after a jump instruction.
  if (sector[0] != 0xE9 && sector[0] != 0xEB) return std::nullopt;
  const std::uint32_t bytes_per_sector = little16(sector, 11);
  const std::uint32_t sectors_per_cluster = sector[13];
  const std::uint32_t reserved_sectors = little16(sector, 14);
  const std::uint32_t fat_count = sector[16];
  const std::uint32_t root_entries = little16(sector, 17);
  const std::uint32_t total16 = little16(sector, 19);
  const std::uint8_t media = sector[21];
  const std::uint32_t fat16_sectors = little16(sector, 22);
  const std::uint32_t total32 = little32(sector, 32);

  if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !std::has_single_bit(bytes_per_sector))
    return std::nullopt;
  if (sectors_per_cluster == 0 || !std::has_single_bit(sectors_per_cluster)) return std::nullopt;
  if (reserved_sectors == 0 || fat_count == 0) return std::nullopt;
  if (media != 0xF0 && media < 0xF8) return std::nullopt;

  // A FAT32 parameter block gives the FAT's size in its own 32-bit field.
  const bool fat32_form = fat16_sectors == 0;
  const std::uint32_t fat_sectors = fat32_form ? little32(sector, 36) : fat16_sectors;
  // The 16-bit count wins when it is set; zero there means that the 32-bit field holds the size.
  const std::uint64_t total_sectors = total16 != 0 ? total16 : total32;
  if (fat_sectors == 0 || total_sectors == 0) return std::nullopt;
  if (fat32_form && root_entries != 0) return std::nullopt;

  FatLayout layout;
  layout.bytes_per_sector = bytes_per_sector;
  layout.sectors_per_cluster = sectors_per_cluster;
  layout.cluster_bytes = bytes_per_sector * sectors_per_cluster;
  layout.fat_bytes = static_cast<std::uint64_t>(fat_sectors) * bytes_per_sector;
  layout.fat_offset = static_cast<std::uint64_t>(reserved_sectors) * bytes_per_sector;
  // The root directory takes whole sectors, so its size is rounded up: 100 entries are 3200 bytes,
  // which make 7 sectors of 512.
  const std::uint64_t root_sectors =
      (static_cast<std::uint64_t>(root_entries) * 32 + bytes_per_sector - 1) / bytes_per_sector;
  layout.root_offset = layout.fat_offset + layout.fat_bytes * fat_count;
  layout.root_bytes = root_entries * 32;
  // The data area follows the reserved sectors, all FAT copies and the fixed root. A floppy with 1
  // reserved sector, 2 FATs of 9 and 224 root entries (14 sectors) has its data at sector 33.
  const std::uint64_t data_sector =
      reserved_sectors + static_cast<std::uint64_t>(fat_sectors) * fat_count + root_sectors;
  if (data_sector >= total_sectors) return std::nullopt;
  // The subtraction cannot wrap after the test above. A partial cluster at the end is dropped; a
  // 2880-sector floppy with one sector per cluster has 2880 - 33 = 2847 clusters.
  const std::uint64_t clusters = (total_sectors - data_sector) / sectors_per_cluster;
  if (clusters == 0 || clusters > max_fat32_clusters) return std::nullopt;
  layout.cluster_count = static_cast<std::uint32_t>(clusters);
  layout.data_offset = data_sector * bytes_per_sector;
  layout.volume_bytes = total_sectors * bytes_per_sector;

  if (fat32_form) {
    // The form alone makes the volume FAT32, however few clusters it has; the count tells only
    // FAT12 from FAT16.
    layout.type = FatType::fat32;
    // Bit 7 of the extended flags: only the FAT numbered in bits 0 to 3 is in use.
    const std::uint16_t flags = little16(sector, 40);
    if ((flags & 0x80) != 0) {
      const std::uint32_t active = flags & 0x0F;
      if (active >= fat_count) return std::nullopt;
      // data_offset already lies past all the copies, so moving to another FAT leaves it as it is.
      layout.fat_offset += layout.fat_bytes * active;
    }
    layout.root_offset = 0;
    layout.root_bytes = 0;
    layout.root_cluster = little32(sector, 44);
    // The root must start in a real data cluster, 2 to cluster_count + 1.
    if (layout.root_cluster < 2 || layout.root_cluster > layout.cluster_count + 1)
      return std::nullopt;
  } else {
    if (root_entries == 0 || clusters > max_fat16_clusters) return std::nullopt;
    layout.type = clusters <= max_fat12_clusters ? FatType::fat12 : FatType::fat16;
  }

  // The FAT must have an entry for every cluster.
  const std::uint64_t entry_bits = layout.type == FatType::fat12   ? 12
                                   : layout.type == FatType::fat16 ? 16
                                                                   : 32;
  // Entries 0 and 1 belong to no cluster, hence the 2. Counting in bits avoids rounding 12-bit
  // entries: 2849 x 12 = 34188 bits fit into a FAT of 9 x 512 x 8 = 36864.
  if ((clusters + 2) * entry_bits > layout.fat_bytes * 8) return std::nullopt;
  return layout;
}

}  // namespace vaultless
