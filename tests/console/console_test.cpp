// The console: where text lands on the screen, colours, pictures placed by the fit rule, waits,
// the beep and the error message.

#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "support/memory/memory_devices.h"

namespace vaultless {
namespace {

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// A console on in-memory devices whose screen starts filled with dots, so that every cell the
// console writes or blanks shows.
class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(int rows = 25) : devices(rows), console(devices.devices()) {
    console.clear_screen();
    for (int r = 1; r <= rows; ++r) place(r, 1, std::string(80, '.'));
    console.move_cursor(1, 1);
  }

  // Writes a text straight into the cells, bypassing the console.
  void place(int row, int column, std::string_view text) {
    auto& screen = const_cast<TextScreen&>(console.screen());
    for (char c : text) screen.at(row, column++) = Cell{static_cast<std::uint8_t>(c), 7};
  }
  // The characters of a row from `column` on, `length` of them.
  std::string cells(int row, int column = 1, int length = 80) const {
    std::string text;
    for (int c = column; c < column + length; ++c)
      text += static_cast<char>(console.screen().at(row, c).code);
    return text;
  }
  std::uint8_t attribute_at(int row, int column) const {
    return console.screen().at(row, column).attribute;
  }
  void expect_cursor(int row, int column) const {
    EXPECT_EQ(console.cursor_row(), row);
    EXPECT_EQ(console.cursor_column(), column);
  }

  MemoryDevices devices;  // display, clock, keyboard and speaker the test drives
  Console console;        // the console under test
};

// ---- Pictures on the screen ----

TEST_F(ConsoleTest, PicturePiecesFollowTheFitRuleEachAlone) {
  console.move_cursor(3, 70);
  console.format_picture("   ####", {4.0, 146.0, 12.0, 3.0});
  EXPECT_EQ(cells(3, 70, 11), blanks(6) + "4....");
  EXPECT_EQ(cells(4, 1, 21), blanks(4) + "146" + blanks(5) + "12" + blanks(6) + "3");
  expect_cursor(4, 22);
}

TEST_F(ConsoleTest, APictureThatFailsPrintsNothing) {
  console.move_cursor(2, 5);
  EXPECT_THROW(console.format_picture("&##&&", {"Complete in ", "x"}), RunTimeError);
  EXPECT_EQ(cells(2), std::string(80, '.'));
  expect_cursor(2, 5);
}

// ---- Placing text ----

TEST_F(ConsoleTest, StartsWithTheDisplaysRowsAndLightGrey) {
  MemoryDevices other(30);
  Console fresh(other.devices());
  EXPECT_EQ(fresh.screen().rows(), 30);
  EXPECT_EQ(fresh.cursor_row(), 1);
  EXPECT_EQ(fresh.cursor_column(), 1);
  EXPECT_EQ(fresh.attribute(), 7);
  EXPECT_FALSE(fresh.pending_wrap());
  EXPECT_EQ(other.display.takes, 0);
  fresh.move_cursor(30, 80);  // the bottom row of a 30-row display is on the screen
}

TEST_F(ConsoleTest, PrintsEveryCodeAsACell) {
  console.move_cursor(5, 1);
  const std::string codes{'\r', '\n', '\a', '\0', '\x1b', '\t', '\xff', 'A'};
  console.print_text(codes);
  EXPECT_EQ(cells(5, 1, 9), codes + ".");
  expect_cursor(5, 9);
  EXPECT_GT(devices.display.changes, 0);
}

TEST_F(ConsoleTest, FitRule) {
  struct FitCase {
    int column = 1;      // where the cursor stands on row 10
    int length = 1;      // characters printed
    int start_row = 10;  // where the text's first character lands
    int start_column = 1;
    int cursor_row = 10;  // where the cursor stands after it
    int cursor_column = 1;
  };
  const std::vector<FitCase> cases = {
      {70, 20, 11, 1, 11, 21},  // does not fit: the next row
      {70, 11, 10, 70, 11, 1},  // ends in column 80: fits
      {70, 12, 11, 1, 11, 13},
      {70, 81, 10, 70, 11, 71},  // longer than a row: starts where the cursor is
      {1, 80, 10, 1, 11, 1},
      {2, 80, 11, 1, 12, 1},
  };
  for (const auto& c : cases) {
    for (int r = 9; r <= 12; ++r) place(r, 1, std::string(80, '.'));
    console.move_cursor(10, c.column);
    console.print_text(std::string(static_cast<std::size_t>(c.length), 'x'));
    const std::string where = std::to_string(c.length) + " at " + std::to_string(c.column);
    EXPECT_EQ(console.screen().at(c.start_row, c.start_column).code, 'x') << where;
    if (c.start_column > 1) {
      EXPECT_EQ(console.screen().at(c.start_row, c.start_column - 1).code, '.') << where;
    } else if (c.start_row > 10) {
      EXPECT_EQ(cells(10, c.column, 81 - c.column), std::string(81 - c.column, '.')) << where;
    }
    EXPECT_EQ(console.cursor_row(), c.cursor_row) << where;
    EXPECT_EQ(console.cursor_column(), c.cursor_column) << where;
  }
}

TEST_F(ConsoleTest, TextEndingInColumn80ThenEndLineLeavesAnEmptyRow) {
  console.move_cursor(10, 71);
  console.print_text("0123456789");
  expect_cursor(11, 1);
  console.end_line();
  expect_cursor(12, 1);
  EXPECT_EQ(cells(10, 71, 10), "0123456789");
  EXPECT_EQ(cells(11), std::string(80, '.'));  // untouched: the cursor only passed it
}

TEST_F(ConsoleTest, BottomRightCellHoldsTheScrollBack) {
  place(1, 1, "top");
  console.move_cursor(25, 71);
  console.print_text("0123456789");
  EXPECT_TRUE(console.pending_wrap());
  EXPECT_EQ(cells(1, 1, 3), "top");  // no scroll yet
  EXPECT_EQ(cells(25, 71, 10), "0123456789");
  expect_cursor(25, 1);

  console.print_text("");  // an empty text changes nothing
  EXPECT_TRUE(console.pending_wrap());
  EXPECT_EQ(cells(1, 1, 3), "top");

  console.set_colour(14, 0);
  console.print_text("A");  // the owed scroll comes first; the new row is blank in yellow
  EXPECT_FALSE(console.pending_wrap());
  EXPECT_EQ(cells(1, 1, 3), "...");
  EXPECT_EQ(cells(24, 71, 10), "0123456789");
  EXPECT_EQ(cells(25), "A" + blanks(79));
  EXPECT_EQ(attribute_at(25, 80), 14);
  expect_cursor(25, 2);
}

TEST_F(ConsoleTest, EndLineAfterAPendingWrapScrollsTwice) {
  console.move_cursor(25, 80);
  console.print_text("z");
  console.end_line();
  EXPECT_EQ(cells(23, 80, 1), "z");
  EXPECT_EQ(cells(24), blanks(80));
  EXPECT_EQ(cells(25), blanks(80));
  expect_cursor(25, 1);
}

TEST_F(ConsoleTest, TextRunningPastTheBottomRowScrollsBeforeItsNextCharacter) {
  console.move_cursor(25, 75);
  console.print_text("ABCDEF" + std::string(80, 'x') + "6789");
  EXPECT_FALSE(console.pending_wrap());
  EXPECT_EQ(cells(23, 75, 6), "ABCDEF");
  EXPECT_EQ(cells(24), std::string(80, 'x'));
  EXPECT_EQ(cells(25), "6789" + blanks(76));
  expect_cursor(25, 5);
}

TEST_F(ConsoleTest, EndLineOnTheBottomRowScrolls) {
  place(2, 1, "second");
  console.move_cursor(25, 30);
  console.end_line();
  EXPECT_EQ(cells(1, 1, 6), "second");
  EXPECT_EQ(cells(25), blanks(80));
  expect_cursor(25, 1);
}

TEST_F(ConsoleTest, MoveCursorClearsAPendingWrap) {
  console.move_cursor(25, 80);
  console.print_text("z");
  console.move_cursor(3, 4);
  EXPECT_FALSE(console.pending_wrap());
  expect_cursor(3, 4);
  console.print_text("q");
  EXPECT_EQ(cells(25, 80, 1), "z");
  EXPECT_EQ(cells(3, 4, 1), "q");
}

TEST_F(ConsoleTest, NextZone) {
  const std::vector<std::pair<int, int>> to_column = {{1, 15},  {2, 15},  {14, 15}, {15, 29},
                                                      {29, 43}, {43, 57}, {50, 57}};
  for (const auto& [from, to] : to_column) {
    console.move_cursor(7, from);
    console.next_zone();
    expect_cursor(7, to);
    EXPECT_EQ(cells(7, from, to - from), blanks(to - from)) << from;
    place(7, 1, std::string(80, '.'));
  }
  for (int from : {57, 58, 70, 71, 80}) {
    console.move_cursor(7, from);
    console.next_zone();
    expect_cursor(8, 1);
    EXPECT_EQ(cells(7), std::string(80, '.')) << from;
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksInTheCurrentColoursAndTakesTheDisplayOnce) {
  console.set_colour(14, 0);
  console.move_cursor(25, 80);
  console.print_text("z");
  console.clear_screen();
  EXPECT_EQ(devices.display.takes, 1);
  EXPECT_FALSE(console.pending_wrap());
  expect_cursor(1, 1);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(cells(r), blanks(80));
    EXPECT_EQ(attribute_at(r, 1), 14);
  }
}

TEST_F(ConsoleTest, SetColourMakesTheAttribute) {
  struct ColourCase {
    int foreground = 7;
    int background = 0;
    std::uint8_t attribute = 7;
  };
  const std::vector<ColourCase> cases = {
      {7, 0, 0x07}, {14, 0, 0x0E}, {30, 0, 0x8E},  {16, 0, 0x80},
      {7, 1, 0x17}, {7, 9, 0x17},  {31, 15, 0xFF}, {0, 7, 0x70},
  };
  for (const auto& c : cases) {
    console.set_colour(c.foreground, c.background);
    EXPECT_EQ(console.attribute(), c.attribute) << c.foreground << "," << c.background;
  }
  console.move_cursor(1, 1);
  console.set_colour(14, 0);
  console.print_text("y");
  console.set_colour(7, 0);
  console.print_text("g");
  EXPECT_EQ(attribute_at(1, 1), 14);  // cells keep the colours they were printed in
  EXPECT_EQ(attribute_at(1, 2), 7);
}

TEST_F(ConsoleTest, ArgumentsOffRangeEndWithError5AtTheCallersLine) {
  struct ErrorCase {
    int line = 0;                        // the line of the failing call
    std::function<void(Console&)> call;  // the call
  };
  const std::vector<ErrorCase> cases = {
      {__LINE__, [](Console& c) { c.set_colour(32, 0); }},
      {__LINE__, [](Console& c) { c.set_colour(-1, 0); }},
      {__LINE__, [](Console& c) { c.set_colour(7, 16); }},
      {__LINE__, [](Console& c) { c.set_colour(7, -1); }},
      {__LINE__, [](Console& c) { c.move_cursor(26, 1); }},
      {__LINE__, [](Console& c) { c.move_cursor(0, 1); }},
      {__LINE__, [](Console& c) { c.move_cursor(1, 0); }},
      {__LINE__, [](Console& c) { c.move_cursor(1, 81); }},
      {__LINE__, [](Console& c) { c.wait_seconds(-0.5); }},
      {__LINE__, [](Console& c) { c.wait_seconds(86400.5); }},
      {__LINE__, [](Console& c) { c.format_picture("#", {"text"}); }},
  };
  console.move_cursor(4, 6);
  for (const auto& c : cases) {
    try {
      c.call(console);
      ADD_FAILURE() << "line " << c.line << " did not fail";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5);
      EXPECT_EQ(error.location, c.line);
    }
  }
  EXPECT_EQ(console.attribute(), 7);
  expect_cursor(4, 6);
  EXPECT_EQ(devices.clock.waits, 0u);
}

TEST_F(ConsoleTest, ErrorMessageStandsOnTheNextRowInLightGrey) {
  console.move_cursor(4, 10);
  console.set_colour(14, 0);
  int line = 0;
  try {
    line = __LINE__ + 1;
    console.move_cursor(26, 1);
  } catch (const RunTimeError& error) {
    console.report_run_time_error(error);
  }
  const std::string message = "Error 5 at pgm-ctr: " + std::to_string(line);
  EXPECT_EQ(cells(5, 1, static_cast<int>(message.size()) + 1), message + ".");
  EXPECT_EQ(attribute_at(5, 1), 7);
  EXPECT_EQ(console.attribute(), 7);
  expect_cursor(5, static_cast<int>(message.size()) + 1);
}

TEST_F(ConsoleTest, ErrorMessageLeavesAnEmptyRowAtColumn1Empty) {
  console.move_cursor(3, 1);
  console.print_text("last");
  console.end_line();  // the cursor at column 1 of an empty row
  place(4, 1, blanks(80));
  console.set_colour(14, 0);
  devices.keyboard.break_down = true;  // the message is shown even then
  console.report_run_time_error(RunTimeError{6, 0});
  EXPECT_EQ(cells(4), blanks(80));
  EXPECT_EQ(cells(5, 1, 8), "Error 6.");
  EXPECT_EQ(attribute_at(5, 7), 7);
  EXPECT_TRUE(devices.keyboard.break_down);
}

TEST_F(ConsoleTest, PrintNumberIsOneTextWithItsBlank) {
  console.move_cursor(2, 77);
  console.print_number(52);
  EXPECT_EQ(cells(2, 77, 4), " 52 ");
  console.move_cursor(3, 78);
  console.print_number(52);  // four characters from column 78 do not fit
  EXPECT_EQ(cells(3, 78, 3), "...");
  EXPECT_EQ(cells(4, 1, 5), " 52 .");
  console.print_number(-2.5);
  EXPECT_EQ(cells(4, 5, 6), "-2.5 .");
}

TEST_F(ConsoleTest, CtrlBreakEndsTheRunAtTheNextPrint) {
  const std::vector<std::function<void(Console&)>> prints = {
      [](Console& c) { c.print_text("x"); },
      [](Console& c) { c.print_text(""); },
      [](Console& c) { c.print_number(1); },
      [](Console& c) { c.format_picture("##", {1.0}); },
  };
  for (const auto& print : prints) {
    devices.keyboard.break_down = true;
    console.end_line();  // neither of these looks at the break
    console.next_zone();
    const int row = console.cursor_row();
    const int column = console.cursor_column();
    try {
      print(console);
      ADD_FAILURE() << "no end";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_status, 0);
    }
    EXPECT_FALSE(devices.keyboard.break_down);
    expect_cursor(row, column);
    EXPECT_EQ(cells(row, column, 1), ".");  // nothing printed
  }
  EXPECT_EQ(devices.keyboard.discards, 4);
}

// ---- Time, waits and the beep ----

TEST_F(ConsoleTest, WaitSecondsCountsTicks) {
  const std::vector<std::pair<double, unsigned>> cases = {
      {5, 91}, {1, 18}, {0.5, 9}, {0.03, 1}, {10, 182}};
  for (const auto& [seconds, ticks] : cases) {
    devices.clock.waits = 0;
    devices.keyboard.key_down = true;  // a key from before the wait does not count
    console.wait_seconds(seconds);
    EXPECT_EQ(devices.clock.waits, ticks) << seconds;
  }
  EXPECT_GE(devices.display.flushes, 1);
}

TEST_F(ConsoleTest, AKeyEndsTheWaitAndStaysForThePlatform) {
  devices.clock.on_tick = [this](std::uint32_t now) {
    if (now == 18) devices.keyboard.key_down = true;
  };
  console.wait_seconds(5);
  EXPECT_EQ(devices.clock.waits, 18u);
  EXPECT_TRUE(devices.keyboard.key_down);
  EXPECT_EQ(devices.keyboard.discards, 0);
}

// The keyboard is told of each wait, so that it can watch closely for that time only: every tick
// of the wait falls between its begin and its end, and nothing else does.
TEST_F(ConsoleTest, TheKeyboardWatchesForTheLengthOfEachWait) {
  int ticks_inside = 0;
  devices.clock.on_tick = [&](std::uint32_t) {
    if (devices.keyboard.waits_begun == devices.keyboard.waits_ended + 1) ++ticks_inside;
  };
  console.wait_seconds(1);
  EXPECT_EQ(ticks_inside, 18);
  EXPECT_EQ(devices.keyboard.waits_begun, 1);
  EXPECT_EQ(devices.keyboard.waits_ended, 1);
  console.beep();  // the pause after a beep is not a wait that a key ends
  EXPECT_EQ(ticks_inside, 18);
  EXPECT_EQ(devices.keyboard.waits_begun, 1);
  devices.clock.on_tick = [&](std::uint32_t now) {
    if (now == 30) devices.keyboard.key_down = true;
  };
  console.wait_seconds(5);  // ended by a key
  EXPECT_EQ(devices.keyboard.waits_begun, 2);
  EXPECT_EQ(devices.keyboard.waits_ended, 2);
}

TEST_F(ConsoleTest, WaitOfNoTicksLastsUntilAKey) {
  for (double seconds : {0.0, 0.02}) {
    devices.clock.waits = 0;
    devices.clock.on_tick = [this](std::uint32_t) {
      if (devices.clock.waits == 300) devices.keyboard.key_down = true;
    };
    console.wait_seconds(seconds);
    EXPECT_EQ(devices.clock.waits, 300u) << seconds;
  }
}

// Woken late, as on a busy machine, the wait and the beep's pause count every tick that passed
// meanwhile: 5 seconds are still 91 ticks, not 91 wakings; across midnight a waking counts one.
TEST_F(ConsoleTest, WaitsCountTheTicksThatPassedWhileAsleep) {
  devices.clock.on_tick = [this](std::uint32_t) { devices.clock.now += 2; };  // 3 ticks a waking
  console.wait_seconds(5);
  EXPECT_EQ(devices.clock.waits, 31u);  // 93 ticks
  devices.clock.waits = 0;
  console.beep();
  EXPECT_EQ(devices.clock.waits, 3u);  // 9 ticks
  devices.clock.now = 1'573'000;
  devices.clock.waits = 0;
  devices.clock.on_tick = [this](std::uint32_t now) {
    if (now > 1'573'040) devices.clock.now = 0;  // the last tick of a day, then midnight
  };
  console.wait_seconds(5);
  EXPECT_EQ(devices.clock.waits, 91u);
}

TEST_F(ConsoleTest, SecondsSinceMidnightStepsByTicksAndWraps) {
  const std::vector<std::pair<std::uint32_t, double>> cases = {
      {0, 0.0}, {1, 0.05492549321979919}, {91, 91 * 0.05492549321979919}};
  for (const auto& [ticks, seconds] : cases) {
    devices.clock.now = ticks;
    EXPECT_DOUBLE_EQ(console.seconds_since_midnight(), seconds);
  }
  devices.clock.now = 1573039;  // the last tick of a day
  const double before = console.seconds_since_midnight();
  EXPECT_LT(before, 86400);
  EXPECT_GT(before, 86399.9);
  devices.clock.now = 3;  // after midnight
  EXPECT_LT(console.seconds_since_midnight(), before);
}

TEST_F(ConsoleTest, BeepIsOneToneAndEightTicks) {
  console.beep();
  ASSERT_EQ(devices.speaker.tones.size(), 1u);
  EXPECT_NEAR(devices.speaker.tones[0].frequency_hz, 799.718, 0.001);
  EXPECT_NEAR(devices.speaker.tones[0].seconds, 0.24716, 0.00001);
  EXPECT_EQ(devices.clock.waits, 8u);
  EXPECT_EQ(devices.display.flushes, 1);
  console.beep();
  EXPECT_EQ(devices.speaker.tones.size(), 2u);
  EXPECT_EQ(devices.clock.waits, 16u);
}

TEST_F(ConsoleTest, FinishLetsTheToneEndAndHandsTheScreenBack) {
  console.move_cursor(2, 1);
  console.print_text("kept");
  console.finish();
  EXPECT_EQ(devices.speaker.finishes, 1);
  EXPECT_TRUE(devices.display.finished);
  ASSERT_TRUE(devices.display.shown.has_value());
  EXPECT_EQ(devices.display.shown->at(2, 1).code, 'k');
  EXPECT_EQ(devices.display.shown->cursor_column, 5);
}

}  // namespace
}  // namespace vaultless
