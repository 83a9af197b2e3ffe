// The whole run in memory: the limit, the title screen, the drive table and how a run ends.

#include <gtest/gtest.h>

#include <string>

#include "run/drive_table.h"
#include "support/expected_screens.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

// "  C:   " and Size, Used and Free of a default in-memory drive (4 x 512 x 1000, 100 free).
std::string default_row(char letter) {
  // 4 sectors of 512 bytes in 1,000 clusters make 2,048,000; the 100 free ones make 204,800, and
  // Used is the difference. The row fills columns 1 to 51, so a drive's figure or mark starts in
  // column 52.
  return std::string("  ") + letter + ":   " + col13("2,048,000") + "   " + col13("1,843,200") +
         "  " + col13("204,800");
}

class RunTest : public ProgramFixture {};

TEST_F(RunTest, TitleScreenAndHeaderWithoutDrives) {
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(row(1), title_row);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "Checking long term integrity of hard disk file storage");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "Allowable size of non-backed-up files is 5 megabytes.");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), header_row);
  EXPECT_EQ(console().screen().at(7, 56).attribute, 7);
  // Only columns 57 to 69 of the header are yellow; column 56, checked above, is still grey.
  for (int column = 57; column <= 69; ++column)
    EXPECT_EQ(console().screen().at(7, column).attribute, 14) << column;
  EXPECT_EQ(console().screen().at(1, 1).attribute, 7);
  EXPECT_EQ(devices.display.takes, 1);
  EXPECT_TRUE(devices.display.finished);
}

struct LimitCase {
  const char* tail;   // the command tail as typed
  const char* shown;  // the limit on row 5
  bool warned;        // the warning screen came first
};

// Digits are joined across whatever stands between them: "1 0" gives 10, "2.5" gives 25 and "5 10"
// gives 510, which is refused. 51 is the highest limit taken; 0 gives the default of 5 without a
// warning.
TEST(RunLimits, TheLimitThatRowFiveShows) {
  const LimitCase cases[] = {
      {"20", "20", false},    {"1 0", "10", false}, {"2.5", "25", false}, {"-3", "3", false},
      {"007", "7", false},    {"0", "5", false},    {"51", "51", false},  {"S20E", "20", false},
      {"   20", "20", false}, {"52", "5", true},    {"5 10", "5", true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.tail);
    // TestBody is pure virtual in gtest's Test, so an empty one lets the loop make the fixture
    // itself. gtest does not call SetUp or TearDown on such an object.
    struct Fixture : ProgramFixture {
      void TestBody() override {}
    } f;  // a fresh machine for each tail
    EXPECT_EQ(f.run(c.tail), 0);
    EXPECT_EQ(f.row(5),
              std::string("Allowable size of non-backed-up files is ") + c.shown + " megabytes.");
    EXPECT_EQ(f.devices.speaker.tones.size(), c.warned ? 1u : 0u);
    // At about 18.2 ticks a second, 5 seconds are 91 ticks; the 8 before them are the beep's
    // pause.
    EXPECT_EQ(f.devices.clock.waits, c.warned ? 8u + 91u : 0u);
  }
}

TEST_F(RunTest, LimitWarningShowsInYellowForFiveSeconds) {
  std::string row10, row12;
  std::uint8_t colour = 0;
  // The warning is gone when the run ends, so its rows are copied at the first tick, while it
  // still stands.
  devices.clock.on_tick = [&](std::uint32_t now) {
    if (now != 1) return;
    row10 = row(10);
    row12 = row(12);
    // Nine blanks and the number's leading blank fill columns 1 to 10, so column 11 holds the 5 of
    // 52.
    colour = console().screen().at(10, 11).attribute;
  };
  EXPECT_EQ(run("52"), 0);
  EXPECT_EQ(row10, std::string(9, ' ') + " 52  megabytes of vaultless files is unacceptable.");
  EXPECT_EQ(row12, std::string(9, ' ') + "Using default of 5 megabytes.");
  EXPECT_EQ(colour, 14);
  EXPECT_EQ(devices.speaker.tones.size(), 1u);
  EXPECT_EQ(devices.clock.waits, 8u + 91u);  // the beep's pause, then 5 seconds
  EXPECT_EQ(row(5), "Allowable size of non-backed-up files is 5 megabytes.");
}

// The key goes down at tick 20, 12 ticks after the beep's 8, and the rest of the 91 are not waited
// for.
TEST_F(RunTest, AKeyEndsTheLimitWarningsWait) {
  devices.clock.on_tick = [&](std::uint32_t now) {
    if (now == 20) devices.keyboard.key_down = true;
  };
  EXPECT_EQ(run("99"), 0);
  EXPECT_EQ(devices.clock.waits, 20u);
}

TEST_F(RunTest, TableStopsAtTheFirstMissingDriveAndMarksRemoteOnes) {
  // B.TXT is read-only with its archive bit set (21h); its 500 bytes are not in the figure of
  // 1,000.
  drive('C').file("A.TXT", 1000).file("B.TXT", 500, 0x21);
  drive('D').remote = true;
  drive('F').file("X.TXT", 7);  // behind the gap: never shown
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(row(8), default_row('C') + "    " + col13("1,000"));
  EXPECT_EQ(row(9), default_row('D') + "       Network/CD");
  EXPECT_EQ(row(10), "");
  // 13 columns of figure and 42 of text make the 55 compared. The line appears although D:, the
  // second drive, is remote.
  EXPECT_EQ(row(11).substr(0, 55), col13("1,000") + " total bytes not backed up on local drives");
  for (int column = 52; column <= 68; ++column) {
    EXPECT_EQ(console().screen().at(8, column).attribute, 14) << column;
    EXPECT_EQ(console().screen().at(9, column).attribute, 14) << column;
  }
  EXPECT_EQ(console().screen().at(8, 51).attribute, 7);
  EXPECT_EQ(console().screen().at(11, 1).attribute, 7);
}

TEST_F(RunTest, OneLocalDriveHasNoTotalLineAndAnEmptyDriveShowsZero) {
  drive('C');
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(row(8), default_row('C') + "    " + col13("0"));
  EXPECT_EQ(text().find("total bytes"), std::string::npos);
}

TEST_F(RunTest, MoreDrivesThanRowsScrollAndCellsStayWhereTheyWereRecorded) {
  Program& p = program();
  console().move_cursor(8, 1);
  p.g.drive_size = 2'048'000;
  p.g.drive_free = 204'800;
  for (DriveNumber d = 3; d <= 22; ++d) print_drive_row(p, d);
  // Drive 3 is printed on row 8, so drive d is recorded on row d + 5, up to drive 19 on row 24.
  // The first index picks row (0) or column (1).
  for (DriveNumber d = 3; d <= 19; ++d) {
    EXPECT_EQ(p.g.cursor_cells[0][static_cast<std::size_t>(d)], d + 5);
    EXPECT_EQ(p.g.cursor_cells[1][static_cast<std::size_t>(d)], 52);
  }
  for (DriveNumber d = 20; d <= 22; ++d)
    EXPECT_EQ(p.g.cursor_cells[0][static_cast<std::size_t>(d)], 25);
  // Three scrolls: row 8 now shows F:'s row, and V:'s row stands on row 24.
  EXPECT_EQ(row(5), default_row('C'));
  EXPECT_EQ(row(8), default_row('F'));
  EXPECT_EQ(row(24), default_row('V'));
  EXPECT_EQ(row(25), "");
  p.g.drive_not_backed_up = 42;
  // The recorded cell is not moved by a scroll: C: was recorded on row 8, but its row has since
  // gone up to row 5.
  show_drive_figure(p, 3);  // C:'s figure lands on F:'s row
  EXPECT_EQ(row(8), default_row('F') + "    " + col13("42"));
  EXPECT_EQ(console().cursor_row(), 9);
  EXPECT_EQ(console().cursor_column(), 1);
  // V:'s own row has moved up to 24, so the mark stands alone on row 25. Its 17 characters end in
  // column 68, and no new line follows that would scroll the screen again.
  mark_remote_drive(p, 22);  // recorded on row 25
  EXPECT_EQ(row(25), std::string(51, ' ') + "       Network/CD");
  EXPECT_EQ(console().cursor_column(), 69);
}

// Each figure fits a signed 32-bit number, but their sum, 3,000,000,000, is above 2,147,483,647.
// D:'s figure is already shown when the total overflows, and the error's number is also the exit
// code.
TEST_F(RunTest, AnOverflowingTotalEndsWithErrorSixBelowTheFigure) {
  drive('C').file("A.DAT", 1'500'000'000);
  drive('D').file("B.DAT", 1'500'000'000);
  EXPECT_EQ(run(""), 6);
  EXPECT_EQ(row(9), default_row('D') + "    " + col13("1,500,000,000"));
  EXPECT_EQ(row(10), "");
  // rfind from position 0 matches only at the start of the row; what follows the colon is left
  // open.
  EXPECT_EQ(row(11).rfind("Error 6 at pgm-ctr: ", 0), 0u) << row(11);
  EXPECT_EQ(row(12), "");
}

// The break is down before the run starts, so not even the title is printed. The run still ends
// with code 0, takes the break back, discards waiting keys and finishes the display.
TEST_F(RunTest, CtrlBreakEndsTheRunAtTheNextPrint) {
  drive('C');
  devices.keyboard.break_down = true;
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(devices.keyboard.discards, 1);
  EXPECT_FALSE(devices.keyboard.break_down);
  EXPECT_TRUE(devices.display.finished);
}

}  // namespace
}  // namespace vaultless
