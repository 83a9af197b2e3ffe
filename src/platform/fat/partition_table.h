#pragma once
// The partitions of a hard-disk image, read from its master boot record and from the chain of
// extended boot records inside an extended partition.
//
// Partitions are numbered as Linux numbers them: 1 to 4 for the four slots of the master boot
// record (an empty slot keeps its number unused), 5 upward for the logical drives of the
// extended partition in the order of its chain. Sectors are 512 bytes.

#include <cstdint>
#include <vector>

#include "platform/image_source.h"

namespace vaultless {

// One partition, by where it lies in the image.
struct Partition {
  int number = 0;            // 1 to 4 primary, 5 upward logical
  std::uint8_t type = 0;     // the system indicator byte
  std::uint64_t offset = 0;  // first byte in the image
  std::uint64_t length = 0;  // bytes, as the table gives them
};

// The partitions of the image in number order, extended containers included; none when the
// first sector is no partition table.
std::vector<Partition> read_partition_table(const ImageSource& image);

// Whether DOS takes a partition of this type for a FAT drive.
bool is_fat_partition_type(std::uint8_t type);

}  // namespace vaultless
