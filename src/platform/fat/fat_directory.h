#pragma once
// The 32-byte entries of a FAT directory, turned into the entries that a DOS directory search
// reports: 8.3 names as stored, attribute, time, date and size as stored.
//
// Passed over: deleted entries (first byte E5h), entries whose 8.3 name is all blanks (damage),
// long-name entries (attribute 0Fh), the volume label, and "." and "..". A first byte of 00h
// ends the directory.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fat/boot_sector.h"
#include "platform/volume.h"

namespace vaultless {

// The size of one directory entry in bytes.
inline constexpr std::size_t directory_entry_bytes = 32;

// A subdirectory's locator is the path that leads to it from the root: for each directory on
// the way, its first cluster and its place in the listing of the directory above, joined by
// "/" ("12:3/30:0": directory 30, the first entry listed of directory 12, itself the fourth
// entry listed of the root). The places tell apart two entries that give the same first
// cluster; they may be left out of a locator ("12/30"), which then names the same directories
// by their clusters alone (fat_volume.h says which locator lists a directory). A subdirectory
// entry that leads back to the directory itself or to one above it (a damaged image) gets a
// locator that lists nothing, so that no walk goes round forever.

// The directory being read: its own locator and the first clusters of it and of every
// directory above it, the FAT32 root cluster included.
struct DirectoryPlace {
  std::string_view locator;                 // "" for the root
  std::span<const std::uint32_t> ancestry;  // clusters that no subdirectory may lead back to
};

// Appends the entries held in bytes (whole entries; a trailing part is ignored); false once the
// end mark is met, true when the directory may go on after them.
bool read_directory_entries(std::span<const std::uint8_t> bytes, FatType type,
                            const DirectoryPlace& place, std::vector<DirectoryEntry>& out);

// The clusters a locator leads through, the directory's own last; nothing when it is no
// locator of this volume.
std::optional<std::vector<std::uint32_t>> locator_clusters(std::string_view locator);

}  // namespace vaultless
