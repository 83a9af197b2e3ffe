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

std::string screen_text(const TextScreen& screen) {
  int last_row = screen.rows();
  while (last_row > 0 && row_text(screen, last_row).empty()) --last_row;
  std::string text;
  for (int row = 1; row <= last_row; ++row) text += row_text(screen, row) + "\n";
  return text;
}

}  // namespace vaultless
