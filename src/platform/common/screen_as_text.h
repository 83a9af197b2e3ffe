#pragma once
// The text screen as plain UTF-8 text, as a run into a pipe leaves it.

#include <string>

#include "platform/text_screen.h"

namespace vaultless {

// Row `row` as UTF-8 glyphs without its trailing blanks.
std::string row_text(const TextScreen& screen, int row);
// Rows 1 to the last non-blank row, each without trailing blanks and ended by "\n".
std::string screen_text(const TextScreen& screen);

}  // namespace vaultless
