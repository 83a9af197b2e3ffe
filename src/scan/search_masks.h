#pragma once
// The attribute masks the walk and the entry reader hand to the DOS directory search, which ANDs
// them with 1Eh before it compares.

#include <cstdint>

namespace vaultless {

// With DOS's AND 1Eh this finds plain files and the directories that are neither hidden nor system.
inline constexpr std::uint16_t directory_search_mask = 16;
// With DOS's AND 1Eh this becomes 0: plain files only, read-only and archive ones included.
inline constexpr std::uint16_t file_search_mask = 32;

}  // namespace vaultless
