#pragma once
// What the terminal shows, as far as the program has drawn it, and the bytes that bring it to a
// new screen: only cells that differ are sent.

#include <string>

#include "platform/text_screen.h"

namespace vaultless {

class TerminalPicture {
 public:
  explicit TerminalPicture(int rows);

  // Starts over on a cleared terminal: the bytes to clear it, appended to out.
  void repaint(std::string& out);
  // Brings the picture to `wanted` within the terminal's width and height, then places the
  // cursor at the screen's cursor; appends nothing when nothing differs.
  void draw(const TextScreen& wanted, int width, int height, std::string& out);

  int cursor_row() const { return cursor_row_; }  // the screen's cursor as last placed
  int cursor_column() const { return cursor_column_; }
  int last_text_row() const;  // the last row the terminal shows text in; 0 when none

 private:
  void move_to(int row, int column, std::string& out);  // the pen to (row, column)
  void skip_to(int row, int column, std::string& out);  // the same, past unchanged cells
  bool same_row(const TextScreen& wanted, int wanted_row, int shown_row, int columns) const;
  // How far the screen's rows moved up since the picture, when moving the terminal's rows up
  // first saves sending them again; 0 otherwise.
  int scrolled_rows(const TextScreen& wanted, int rows, int columns) const;
  void scroll(int count, int rows, std::string& out);  // the terminal's rows up by count

  TextScreen cells_;           // every cell as the terminal shows it
  int pen_attribute_ = -1;     // colours of the next glyph sent; -1 when not known
  int pen_row_ = 0;            // the row the next glyph goes into; 0 when not known
  int pen_column_ = 0;         // its column; 0 when not known
  bool cursor_shown_ = false;  // the cursor stands at cursor_row_, cursor_column_, visible
  int cursor_row_ = 1;         // the screen's cursor as last placed
  int cursor_column_ = 1;      // its column
};

}  // namespace vaultless
