// The screen on a real terminal: every cell, resizing, scrolling, gathered changes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/common/code_page.h"
#include "platform/common/screen_drawer.h"
#include "platform/terminal/terminal_devices.h"
#include "platform/terminal/vt_sequences.h"
#include "support/pty_child.h"
#include "support/tmux_screen.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The screen on a real terminal.

struct SizeCase {
  int rows;
  int columns;
  int cursor_row;  // where the screen's cursor stands, which does not matter at the end
  int cursor_column;
  // Rows the terminal moves up when the cursor is handed back below the last row of text: one
  // when that is its bottom row.
  int scrolled;
  int shown_cursor_row;  // where the terminal's cursor is left, in column 1
};

class TerminalScreen : public ::testing::TestWithParam<SizeCase> {};

// A screen that holds every code: rows 5 to 8 hold 0 to 255 in order.
TextScreen pattern_screen(int rows) {
  TextScreen screen(rows);
  put(screen, 1, 1,
      std::string("A\x1b\x07"
                  "B\x01\x7f\xdb\x00Z\r\n\x09"
                  "end",
                  15));
  put(screen, 2, 1,
      "0123456789012345678901234567890123456789"
      "0123456789012345678901234567890123456789");
  put(screen, 3, 5, "Not backed up", 0x0e);
  for (int code = 0; code < 256; ++code) screen.at(5 + code / 80, 1 + code % 80).code = code;
  put(screen, rows, 80, "X");
  return screen;
}

TEST_P(TerminalScreen, ShowsEveryCellAsItsGlyphAndGivesTheTerminalBack) {
  const SizeCase size = GetParam();
  PtyChild child(size.rows, size.columns, "xterm-256color", [&](ChildLink& link) {
    TerminalDevices host;
    Display& display = *host.devices().display;
    link.say(std::to_string(display.rows()));
    TextScreen screen = pattern_screen(display.rows());
    screen.cursor_row = size.cursor_row;
    screen.cursor_column = size.cursor_column;
    display.take();
    display.changed(screen);
    display.finish(screen);
  });
  EXPECT_EQ(child.message(), std::to_string(size.rows));
  ASSERT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  EXPECT_EQ(stray_controls(bytes), "");

  const Shown shown = show_in_tmux(bytes, size.rows, size.columns);
  std::vector<std::string> expected(size.rows);
  expected[0] = "A←•B☺⌂█ Z♪◙○end";
  expected[1] =
      std::string(
          "01234567890123456789012345678901234567890123456789012345678901234567890123456789")
          .substr(0, static_cast<std::size_t>(size.columns));
  expected[2] = "    Not backed up";
  for (int row = 5; row <= 8; ++row) {
    std::string text;
    for (int column = 1; column <= size.columns; ++column) {
      const int code = (row - 5) * 80 + column - 1;
      if (code < 256) text += cp437_glyph(static_cast<std::uint8_t>(code));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    expected[static_cast<std::size_t>(row - 1)] = text;
  }
  if (size.columns == 80) expected.back() = std::string(79, ' ') + "X";
  const auto moved = static_cast<std::size_t>(size.scrolled);
  EXPECT_EQ(shown.scrolled_off,
            std::vector<std::string>(expected.begin(), expected.begin() + size.scrolled));
  expected.erase(expected.begin(), expected.begin() + size.scrolled);
  while (!expected.empty() && expected.back().empty()) expected.pop_back();
  EXPECT_EQ(shown.rows, expected);
  // Spot checks of glyphs written out by hand.
  ASSERT_GE(shown.rows.size(), 8u - moved);
  EXPECT_EQ(shown.rows[4 - moved].substr(0, 1 + 3 * 10), " ☺☻♥♦♣♠•◘○◙");
  EXPECT_TRUE(shown.rows[6 - moved].starts_with("áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟"));
  EXPECT_NE(shown.coloured_rows[2 - moved].find("\x1b[93m"), std::string::npos)
      << shown.coloured_rows[2 - moved];
  EXPECT_EQ(shown.cursor_row, size.shown_cursor_row);
  EXPECT_EQ(shown.cursor_column, 1);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalScreen,
                         ::testing::Values(SizeCase{25, 80, 12, 34, 1, 25},
                                           // Column 80 is not shown: row 8 is the last.
                                           SizeCase{25, 60, 12, 70, 0, 9},
                                           SizeCase{30, 80, 30, 1, 1, 30}));

TEST(Terminal, ResizedWindowIsRepainted) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    TerminalDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    put(screen, 1, 1, std::string(70, '-') + "Right end");
    put(screen, 2, 1, "Second row");
    display.take();
    display.flush(screen);
    link.say("drawn");
    link.wait_go();
    display.finish(screen);
  });
  ASSERT_EQ(child.message(), "drawn");
  const std::size_t sent_before = child.output().size();
  child.resize(25, 60);
  EXPECT_TRUE(eventually(
      [&] { return child.output().find(vt::clear_all, sent_before) != std::string::npos; }));
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  // What a 60-column terminal shows after the repaint.
  const Shown shown = show_in_tmux(bytes.substr(bytes.find(vt::clear_all, sent_before)), 25, 60);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{std::string(60, '-'), "Second row"}));
}

TEST(Terminal, ScrollMovesTheTerminalsRows) {
  PtyChild child(25, 80, "xterm", [&](ChildLink&) {
    TerminalDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    for (int row = 1; row <= 25; ++row) put(screen, row, 1, "Line " + std::to_string(row));
    display.take();
    display.flush(screen);
    for (int line = 26; line <= 28; ++line) {
      screen.scroll_up(0x0e);
      put(screen, 25, 1, "Line " + std::to_string(line), 0x0e);
    }
    screen.cursor_row = 25;
    screen.cursor_column = 8;
    display.finish(screen);
  });
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  EXPECT_EQ(stray_controls(bytes), "");
  EXPECT_NE(bytes.find("\x1b"
                       "D\x1b"
                       "D\x1b"
                       "D"),
            std::string::npos);
  EXPECT_EQ(bytes.find("Line 10"), bytes.rfind("Line 10")) << "sent twice";
  const Shown shown = show_in_tmux(bytes, 25, 80);
  // Lines 1 to 3 went up with the screen's scroll; line 4 with the line end that hands the
  // cursor back below the bottom row.
  EXPECT_EQ(shown.scrolled_off, (std::vector<std::string>{"Line 1", "Line 2", "Line 3", "Line 4"}));
  std::vector<std::string> expected;
  for (int line = 5; line <= 28; ++line) expected.push_back("Line " + std::to_string(line));
  EXPECT_EQ(shown.rows, expected);
  // The rows scrolled in are yellow on black from end to end, as the screen's cells are.
  ASSERT_GE(shown.coloured_rows.size(), 24u);
  const std::string blanks(73, ' ');
  EXPECT_EQ(shown.coloured_rows[20], "Line 25");  // default blanks were never written
  EXPECT_EQ(shown.coloured_rows[21], "\x1b[93m\x1b[40mLine 26" + blanks);
  EXPECT_EQ(shown.coloured_rows[22], "Line 27" + blanks);
  EXPECT_EQ(shown.coloured_rows[23], "Line 28" + blanks);
  EXPECT_EQ(shown.cursor_row, 25);
  EXPECT_EQ(shown.cursor_column, 1);
}

// Thousands of prints in a row are gathered into a few draws, at most one a draw interval however
// long a busy machine makes them take, and the last of them is drawn without a flush, while the
// run goes on without drawing again.
TEST(Terminal, ChangesAreGatheredAndTheLastIsDrawn) {
  constexpr int prints = 5000;
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    TerminalDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    display.take();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= prints; ++i) {
      put(screen, 1, 1, "Print " + std::to_string(i) + ".");
      display.changed(screen);
    }
    put(screen, 2, 1, "Last.");
    display.changed(screen);
    const auto took = std::chrono::steady_clock::now() - start;
    link.say(std::to_string(took / ScreenDrawer::draw_interval));  // whole intervals taken
    link.wait_go();
    display.finish(screen);
  });
  const std::string intervals = child.message();
  ASSERT_FALSE(intervals.empty());
  EXPECT_TRUE(child.output_shows("Last."));
  const Shown drawn = show_in_tmux(child.output(), 25, 80);
  EXPECT_EQ(drawn.rows, (std::vector<std::string>{"Print 5000.", "Last."}));
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = bytes.find(vt::hide_cursor, at)) != std::string::npos; ++at)
    ++draws;
  // The first draw when the terminal is taken, one for each interval begun while the prints went
  // on, the last change's, and the last draw at the end.
  EXPECT_LE(draws, std::stoul(intervals) + 4) << intervals << " intervals";
}

}  // namespace
}  // namespace vaultless
