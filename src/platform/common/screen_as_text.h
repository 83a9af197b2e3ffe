#pragma once
// The text screen as plain UTF-8 text, as a run into a pipe leaves it.

#include <string>

#include "platform/text_screen.h"

namespace vaultless {

// Row `row` as UTF-8 glyphs without its trailing blanks.
std::string row_text(const TextScreen& screen, int row);
// The last row holding anything but blanks; 0 for a blank screen. A terminal is handed back
// with its cursor on the row below it, where a pipe's text ends.
int last_text_row(const TextScreen& screen);
// Rows 1 to the last non-blank row, each without trailing blanks and ended by "\n".
std::string screen_as_text(const TextScreen& screen);

}  // namespace vaultless
