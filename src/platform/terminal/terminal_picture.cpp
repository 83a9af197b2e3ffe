#include "platform/terminal/terminal_picture.h"

#include <algorithm>

#include "platform/common/code_page.h"
#include "platform/common/screen_as_text.h"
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
  out += vt::full_scroll_region;
  out += vt::clear_all;
  cells_.fill(Cell{32, default_attribute});
  pen_attribute_ = default_attribute;
  pen_row_ = 1;
  pen_column_ = 1;
  cursor_row_ = 1;
  cursor_column_ = 1;
}

int TerminalPicture::last_text_row() const {
  return vaultless::last_text_row(cells_);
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

bool TerminalPicture::same_row(const TextScreen& wanted, int wanted_row, int shown_row,
                               int columns) const {
  for (int column = 1; column <= columns; ++column)
    if (!(wanted.at(wanted_row, column) == cells_.at(shown_row, column))) return false;
  return true;
}

int TerminalPicture::scrolled_rows(const TextScreen& wanted, int rows, int columns) const {
  const auto matching = [&](int shift) {
    int count = 0;
    for (int row = 1; row + shift <= rows; ++row)
      if (same_row(wanted, row, row + shift, columns)) ++count;
    return count;
  };
  const int unmoved = matching(0);
  int best_shift = 0;
  int best = unmoved + 1;  // a scroll must save more than the bytes it costs
  for (int shift = 1; shift < rows; ++shift) {
    const int count = matching(shift);
    if (count > best) {
      best = count;
      best_shift = shift;
    }
  }
  return best_shift;
}

void TerminalPicture::scroll(int count, int rows, std::string& out) {
  // New rows come in blank in the current colours: the terminal's own, as on a cleared screen.
  if (pen_attribute_ != default_attribute) {
    out += vt::default_colours;
    pen_attribute_ = default_attribute;
  }
  move_to(rows, 1, out);
  for (int i = 0; i < count; ++i) {
    out += vt::index;
    cells_.scroll_up(default_attribute);
  }
}

void TerminalPicture::draw(const TextScreen& wanted, int width, int height, std::string& out) {
  const int rows = std::min({height, wanted.rows(), cells_.rows()});
  const int columns = std::min(width, TextScreen::columns);
  bool hidden = false;
  // Only when the terminal's bottom row is the screen's does moving its rows up match a scroll.
  if (height == wanted.rows() && height == cells_.rows()) {
    if (const int shift = scrolled_rows(wanted, rows, columns); shift > 0) {
      out += vt::hide_cursor;
      hidden = true;
      scroll(shift, rows, out);
    }
  }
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
