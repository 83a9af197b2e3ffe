#pragma once
// The text screen as Windows console cells: each code as its code page 437 glyph in UTF-16, each
// colour attribute as the console attribute of the same colours.

#include <windows.h>

#include <vector>

#include "platform/text_screen.h"

namespace vaultless {

// The glyph of a code page 437 code as one UTF-16 unit (every glyph lies in the BMP).
wchar_t cp437_wide_glyph(std::uint8_t code);

// The console attribute for a cell's colours. The console keeps the PC's layout (foreground in
// bits 0-3, background in bits 4-6); bit 7 would brighten the background, so blink is dropped.
WORD console_attribute(std::uint8_t attribute);

// rows x 80 cells, row by row, for WriteConsoleOutputW.
std::vector<CHAR_INFO> console_cells(const TextScreen& screen);

}  // namespace vaultless
