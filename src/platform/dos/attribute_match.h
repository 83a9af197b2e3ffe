#pragma once
// Which entries a directory search's attribute mask lets through.

#include <cstdint>

#include "platform/volume.h"

namespace vaultless {

// The bits of a search's attribute mask that DOS looks at (CX AND 1Eh).
inline constexpr std::uint8_t searchable_attribute_bits = 0x1E;

// Read-only and archive entries always pass; hidden, system and directory entries only when
// their bits are all in the mask; volume labels only when the mask asks for labels, and a mask of
// the label bit alone finds labels only.
// Inline: a wildcard search tests every entry of its directory twice (counted, then kept).
inline bool attribute_matches(std::uint8_t attribute, std::uint8_t search_mask) {
  const auto mask = static_cast<std::uint8_t>(search_mask & searchable_attribute_bits);
  // A search for the label alone finds nothing else.
  if (mask == attribute_bits::volume_label) return (attribute & attribute_bits::volume_label) != 0;
  if ((attribute & attribute_bits::volume_label) != 0)
    return (mask & attribute_bits::volume_label) != 0;
  constexpr std::uint8_t special =
      attribute_bits::hidden | attribute_bits::system | attribute_bits::directory;
  return (attribute & special & ~mask) == 0;
}

}  // namespace vaultless
