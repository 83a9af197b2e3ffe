#pragma once
// The 32-byte entries of a FAT directory, turned into the entries that a DOS directory search
// reports: 8.3 names as stored, attribute, time, date and size as stored.
//
// Passed over: deleted entries (first byte E5h), long-name entries (attribute 0Fh), the volume
// label, and "." and "..". A first byte of 00h ends the directory.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/fat/boot_sector.h"
#include "platform/volume.h"

namespace vaultless {

// The size of one directory entry in bytes.
inline constexpr std::size_t directory_entry_bytes = 32;

// Appends the entries held in bytes (whole entries; a trailing part is ignored); false once the
// end mark is met, true when the directory may go on after them.
bool read_directory_entries(std::span<const std::uint8_t> bytes, FatType type,
                            std::vector<DirectoryEntry>& out);

// The locator of a directory that starts at a cluster, and the cluster back from it; 0 when the
// locator names no cluster.
std::string cluster_locator(std::uint32_t cluster);
std::uint32_t locator_cluster(std::string_view locator);

}  // namespace vaultless
