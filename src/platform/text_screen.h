#pragma once
// The PC's text-mode video memory: a grid of character cells and the hardware cursor.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vaultless {

// One character cell: a code-page-437 code and its colour attribute.
struct Cell {
  std::uint8_t code = 32;      // character code, shown as its code-page-437 glyph
  std::uint8_t attribute = 7;  // foreground bits 0-3, background bits 4-6, blink bit 7
  friend bool operator==(const Cell&, const Cell&) = default;
};

// rows x 80 cells, addressed from (1, 1) at the top left, and where the cursor stands.
class TextScreen {
 public:
  static constexpr int columns = 80;

  explicit TextScreen(int rows);

  int rows() const { return rows_; }
  // Inline: the screen's text is read a cell at a time, 2,000 cells for each screen.
  Cell& at(int row, int column) { return cells_[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells_[index(row, column)]; }
  void fill(Cell blank);                   // every cell becomes blank
  void scroll_up(std::uint8_t attribute);  // rows move up one; the bottom row becomes blanks

  int cursor_row = 1;     // the hardware cursor's row, 1 to rows
  int cursor_column = 1;  // the hardware cursor's column, 1 to 80

 private:
  // Where cell (row, column) lies in cells_.
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>(row - 1) * columns + static_cast<std::size_t>(column - 1);
  }

  int rows_ = 25;            // row count of the display
  std::vector<Cell> cells_;  // row by row, rows_ x columns
};

}  // namespace vaultless
