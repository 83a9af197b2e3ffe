#pragma once
// Which sectors of a dynamic or differencing VHD the file holds itself, read from the file's
// block table and sector bitmaps by our own code; the others are its parent's (differencing)
// or zeros (dynamic). libvhdi 20210425 takes every sector after a present one in the same
// bitmap byte as present too, so that through it such a sector came from the file's own unused
// bytes instead of from the parent (tests in container_drives_test.cpp); and it searches the
// block for each sector it reads, a cost that grows with the sector's place in its block
// (bench/README.md). libvhdi still opens the file and its chain of parents and checks them; the
// reads of a dynamic or differencing VHD's sectors go by this map.
//
// open reads the dynamic header and the block table and checks them against the file; find
// then tells, for a place on the disk, where its bytes are, for as far as they are in one place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/common/image_file.h"

namespace vaultless {

class VhdSectorMap {
 public:
  VhdSectorMap() = default;
  VhdSectorMap(const VhdSectorMap&) = delete;
  VhdSectorMap& operator=(const VhdSectorMap&) = delete;

  // Reads the map of the VHD at path, whose disk is disk_size bytes; false and a message when
  // the file cannot be read or its header or block table is damaged.
  bool open(const std::string& path, std::uint64_t disk_size, std::string& error);

  enum class Place { file, not_here, unreadable };

  // Where the bytes from offset lie, for run bytes (at most length): in the file from
  // file_offset, or not in it (the parent's, or zeros); unreadable when the file's bitmap cannot
  // be read.
  Place find(std::uint64_t offset, std::uint64_t length, std::uint64_t& run,
             std::uint64_t& file_offset) const;

  // Reads the file's own bytes at file_offset; false when any of them is not there.
  bool read_file(std::uint64_t file_offset, std::span<std::uint8_t> out) const;

 private:
  static constexpr std::uint32_t absent = 0xFFFFFFFF;  // a block table entry for no block

  // The bitmap of the block whose table entry is sector, read when it is not the one kept.
  const std::vector<std::uint8_t>* bitmap_of(std::uint32_t sector) const;

  std::unique_ptr<ImageFile> file_;           // the file, open for reading
  std::uint64_t block_bytes_ = 0;             // the bytes of the disk each block holds
  std::uint64_t bitmap_bytes_ = 0;            // a block's sector bitmap, padded to whole sectors
  std::vector<std::uint32_t> table_;          // each block's first sector in the file, or absent
  mutable std::vector<std::uint8_t> bitmap_;  // the bitmap last read
  mutable std::uint32_t bitmap_sector_ = absent;  // whose it is
};

}  // namespace vaultless
