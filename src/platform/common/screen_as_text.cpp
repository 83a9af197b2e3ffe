#include "platform/common/screen_as_text.h"

#include "platform/common/code_page.h"

namespace vaultless {

std::string row_text(const TextScreen& screen, int row) {
  int last = TextScreen::columns;
  while (last > 0 && screen.at(row, last).code == ' ') --last;
  std::string text;
  for (int column = 1; column <= last; ++column) text += cp437_glyph(screen.at(row, column).code);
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
  for (int row = 1; row <= last_row; ++row) text += row_text(screen, row) + "\n";
  return text;
}

}  // namespace vaultless
