#include "platform/terminal/terminal_picture.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/terminal/vt_sequences.h"

namespace vaultless {
namespace {

constexpr std::uint8_t default_attribute = 7;  // what vt::default_colours shows

}  // namespace

TerminalPicture::TerminalPicture(int rows) : cells_(rows) {}

void TerminalPicture::repaint(std::string& out) {
  out += vt::hide_cursor;
  cursor_shown_ = false;
  out += vt::autowrap_off;
  out += vt::default_colours;
  out += vt::clear_all;
  cells_.fill(Cell{32, default_attribute});
  pen_attribute_ = default_attribute;
  pen_row_ = 1;
  pen_column_ = 1;
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void TerminalPicture::move_to(int row, int column, std::string& out) {
  if (pen_row_ == row && pen_column_ == column) return;
  append_cursor_move(out, row, column);
  pen_row_ = row;
  pen_column_ = column;
}

void TerminalPicture::skip_to(int row, int column, std::string& out) {
  // A short run of unchanged cells in the pen's colours is cheaper sent again than jumped over.
  constexpr int longest_resend = 4;
  if (pen_row_ == row && pen_column_ >= 1 && pen_column_ < column &&
      column - pen_column_ <= longest_resend) {
    std::string resend;
    for (int between = pen_column_; between < column; ++between) {
      const Cell& cell = cells_.at(row, between);
      const std::string_view glyph = cp437_glyph(cell.code);
      if (cell.attribute != pen_attribute_ || glyph.size() != 1) {
        move_to(row, column, out);
        return;
      }
      resend += glyph;
    }
    out += resend;
    pen_column_ = column;
    return;
  }
  move_to(row, column, out);
}

void TerminalPicture::draw(const TextScreen& wanted, int width, int height, std::string& out) {
  const int rows = std::min({height, wanted.rows(), cells_.rows()});
  const int columns = std::min(width, TextScreen::columns);
  bool hidden = false;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& want = wanted.at(row, column);
      Cell& have = cells_.at(row, column);
      if (want == have) continue;
      if (!hidden) {
        out += vt::hide_cursor;
        hidden = true;
      }
      skip_to(row, column, out);
      if (pen_attribute_ != want.attribute) {
        out += colour_sequence(want.attribute);
        pen_attribute_ = want.attribute;
      }
      // Every code, control codes too, goes out as its glyph: nothing in a cell is a command.
      const std::string_view glyph = cp437_glyph(want.code);
      out += glyph;
      have = want;
      // A terminal may give a symbol two columns; the next cell is then placed afresh.
      pen_column_ = glyph.size() == 1 ? pen_column_ + 1 : 0;
      // Autowrap is off, so the last column keeps the pen.
      if (pen_column_ > columns) pen_column_ = 0;
    }
  }
  const int cursor_row = std::clamp(wanted.cursor_row, 1, std::max(rows, 1));
  const int cursor_column = std::clamp(wanted.cursor_column, 1, std::max(columns, 1));
  if (!hidden && cursor_shown_ && pen_row_ == cursor_row && pen_column_ == cursor_column) return;
  move_to(cursor_row, cursor_column, out);
  out += vt::show_cursor;
  cursor_shown_ = true;
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
}

}  // namespace vaultless
