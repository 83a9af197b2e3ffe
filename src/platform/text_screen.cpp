/*
 * Holds the grid as one run of cells, so a scroll is a single block move with the freed last row
 * blanked.
 */
#include "platform/text_screen.h"

#include <algorithm>

namespace vaultless {

TextScreen::TextScreen(int rows) : rows_(rows), cells_(static_cast<std::size_t>(rows) * columns) {}

void TextScreen::fill(Cell blank) {
  std::fill(cells_.begin(), cells_.end(), blank);
}

void TextScreen::scroll_up(std::uint8_t attribute) {
  std::move(cells_.begin() + columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns, cells_.end(), Cell{32, attribute});
}

}  // namespace vaultless
