#pragma once
// Which entries a directory search's attribute mask lets through.

#include <cstdint>

namespace vaultless {

// The bits of a search's attribute mask that DOS looks at (CX AND 1Eh).
inline constexpr std::uint8_t searchable_attribute_bits = 0x1E;

// Read-only and archive entries always pass; hidden, system and directory entries only when
// their bits are all in the mask; volume labels only when the mask asks for labels, and a mask of
// the label bit alone finds labels only.
bool attribute_matches(std::uint8_t attribute, std::uint8_t search_mask);

}  // namespace vaultless
