#include "platform/fat/partition_table.h"

#include <array>
#include <set>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

constexpr std::uint64_t sector_bytes = 512;
constexpr std::size_t table_offset = 446;        // four 16-byte entries, then 55h AAh
constexpr std::size_t max_logical_drives = 128;  // bounds the chain of a damaged table

using Sector = std::array<std::uint8_t, sector_bytes>;

bool is_extended_type(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// One slot of a table sector, with its start counted from base (in sectors).
struct Slot {
  std::uint8_t boot_flag = 0;  // 00h or 80h in a sane table
  std::uint8_t type = 0;       // 00h: unused
  std::uint64_t start = 0;     // first sector, already added to base
  std::uint64_t sectors = 0;   // length in sectors
};

Slot slot(const Sector& sector, int index, std::uint64_t base) {
  const std::uint8_t* p = sector.data() + table_offset + 16 * index;
  return Slot{p[0], p[4], base + read_le32(p + 8), read_le32(p + 12)};
}

bool has_signature(const Sector& sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

// The logical drives of an extended partition that starts at sector extended_start.
void read_logical_drives(const ImageSource& image, std::uint64_t extended_start,
                         std::vector<Partition>& out) {
  std::set<std::uint64_t> visited;  // record sectors read, so that a looping chain ends
  std::uint64_t record = extended_start;
  int number = 5;
  while (visited.size() < max_logical_drives && visited.insert(record).second) {
    Sector sector{};
    if (!image.read(record * sector_bytes, sector) || !has_signature(sector)) return;
    const Slot drive = slot(sector, 0, record);
    if (drive.type != 0 && drive.sectors != 0)
      out.push_back(Partition{number++, drive.type, drive.start * sector_bytes,
                              drive.sectors * sector_bytes});
    const Slot next = slot(sector, 1, extended_start);
    if (!is_extended_type(next.type) || next.sectors == 0) return;
    record = next.start;
  }
}

}  // namespace

bool is_fat_partition_type(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

std::vector<Partition> read_partition_table(const ImageSource& image) {
  Sector sector{};
  if (!image.read(0, sector) || !has_signature(sector)) return {};
  std::vector<Partition> partitions;
  std::uint64_t extended_start = 0;
  for (int index = 0; index < 4; ++index) {
    const Slot primary = slot(sector, index, 0);
    // Boot code in place of a table shows as flags other than 00h and 80h.
    if (primary.boot_flag != 0x00 && primary.boot_flag != 0x80) return {};
    if (primary.type == 0 || primary.sectors == 0) continue;
    partitions.push_back(Partition{index + 1, primary.type, primary.start * sector_bytes,
                                   primary.sectors * sector_bytes});
    if (is_extended_type(primary.type) && extended_start == 0) extended_start = primary.start;
  }
  if (extended_start != 0) read_logical_drives(image, extended_start, partitions);
  return partitions;
}

}  // namespace vaultless
