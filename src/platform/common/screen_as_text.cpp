#include "platform/common/screen_as_text.h"

#include "platform/common/code_page.h"

namespace vaultless {

namespace {

// Row `row`'s glyphs up to its last non-blank cell, added to `text`.
void append_row(const TextScreen& screen, int row, std::string& text) {
  int last = TextScreen::columns;
  while (last > 0 && screen.at(row, last).code == ' ') --last;
  for (int column = 1; column <= last; ++column) text += cp437_glyph(screen.at(row, column).code);
}

}  // namespace

std::string row_text(const TextScreen& screen, int row) {
  std::string text;
  append_row(screen, row, text);
  return text;
}

int last_text_row(const TextScreen& screen) {
  for (int row = screen.rows(); row > 0; --row)
    for (int column = 1; column <= TextScreen::columns; ++column)
      if (screen.at(row, column).code != ' ') return row;
  return 0;
}

std::string screen_as_text(const TextScreen& screen) {
  const int last_row = last_text_row(screen);
  std::string text;
  // Room for a screen of ASCII; a row of other glyphs takes up to three bytes a cell.
  text.reserve(static_cast<std::size_t>(last_row) * (TextScreen::columns + 1));
  for (int row = 1; row <= last_row; ++row) {
    append_row(screen, row, text);
    text += '\n';
  }
  return text;
}

}  // namespace vaultless
