/*
 * Tests an entry's attribute byte against a search mask, settling volume labels before the other
 * special bits.
 */
#include "platform/dos/attribute_match.h"

#include "platform/volume.h"

namespace vaultless {

bool attribute_matches(std::uint8_t attribute, std::uint8_t search_mask) {
  const auto mask = static_cast<std::uint8_t>(search_mask & searchable_attribute_bits);
  // A search for the label alone finds nothing else.
  if (mask == attribute_bits::volume_label) return (attribute & attribute_bits::volume_label) != 0;
  // A label's hidden or system bits are never looked at.
  if ((attribute & attribute_bits::volume_label) != 0)
    return (mask & attribute_bits::volume_label) != 0;
  constexpr std::uint8_t special =
      attribute_bits::hidden | attribute_bits::system | attribute_bits::directory;
  // A hidden directory (12h) under mask 10h leaves 02h, so it is refused.
  return (attribute & special & ~mask) == 0;
}

}  // namespace vaultless
