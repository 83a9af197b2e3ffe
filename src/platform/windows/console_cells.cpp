/*
 * Turns a text screen into the array of CHAR_INFO that a console write takes: each cell's code
 * goes through a glyph table, its attribute through a mask.
 */
#include "platform/windows/console_cells.h"

#include <array>

#include "platform/common/code_page.h"
#include "platform/windows/wide_text.h"

namespace vaultless {

wchar_t cp437_wide_glyph(std::uint8_t code) {
  // Built once, on the first call, because a single frame looks up a glyph for every cell.
  static const std::array<wchar_t, 256> glyphs = [] {
    std::array<wchar_t, 256> table{};
    for (int c = 0; c < 256; ++c)
      table[static_cast<std::size_t>(c)] =
          wide_text(cp437_glyph(static_cast<std::uint8_t>(c))).front();
    return table;
  }();
  return glyphs[code];
}

WORD console_attribute(std::uint8_t attribute) {
  // For example 0x9F, blinking white on blue, becomes 0x1F.
  return static_cast<WORD>(attribute & 0x7F);
}

std::vector<CHAR_INFO> console_cells(const TextScreen& screen) {
  std::vector<CHAR_INFO> cells;
  cells.reserve(static_cast<std::size_t>(screen.rows()) * TextScreen::columns);
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= TextScreen::columns; ++column) {
      const Cell& cell = screen.at(row, column);
      CHAR_INFO info{};
      info.Char.UnicodeChar = cp437_wide_glyph(cell.code);
      info.Attributes = console_attribute(cell.attribute);
      cells.push_back(info);
    }
  }
  return cells;
}

}  // namespace vaultless
