// The verdict below the drive table: the floppy estimate or the tape warning, and the time taken.

#include "verdict/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/text_screen.h"
#include "run/program.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

constexpr int r = 10;  // the row of the total line

// The program at the end of a run: a total line on row r, the cursor behind it, colours 7 on 0.
// No drives: the verdict reads none.
class Finish : public MemoryMachine {
 public:
  Finish(std::int32_t total, std::int32_t threshold = 5242880) {
    Globals& g = program().g;
    g.floppy_capacities = {362496, 730112, 1213952, 1457644};
    g.total_not_backed_up = total;
    g.threshold_bytes = threshold;
    console().move_cursor(r, 1);
    console().print_text("Total");
  }

  // The clock `seconds` after midnight, to the tick.
  void clock_at(double seconds) {
    devices.clock.now = static_cast<std::uint32_t>(std::lround(seconds * 1193180 / 65536));
  }

  // The attribute of every cell from `first` to `last` of a row, or -1 when they differ.
  int attribute_of(int row, int first, int last) {
    const TextScreen& screen = console().screen();
    const int attribute = screen.at(row, first).attribute;
    for (int column = first; column <= last; ++column)
      if (screen.at(row, column).attribute != attribute) return -1;
    return attribute;
  }
};

TEST(Verdict, FloppyVerdictRows) {
  Finish f(0);
  f.clock_at(7.9);
  show_verdict(f.program());
  EXPECT_EQ(f.row(r), "Total");
  EXPECT_EQ(f.row(r + 1), "");
  EXPECT_EQ(f.row(r + 2), "You can do an incremental backup to floppy disks.");
  EXPECT_EQ(f.row(r + 3), "Floppy disk type:  360K   720K   1.2M   1.4M");
  EXPECT_EQ(f.row(r + 4), "Disks required:       1      1      1      1");
  EXPECT_EQ(f.row(r + 5), "");
  EXPECT_EQ(f.row(r + 6), "Complete in  0:07");
  EXPECT_EQ(f.row(r + 7), "");
  for (int row = r + 2; row <= r + 6; ++row) EXPECT_EQ(f.attribute_of(row, 1, 80), 7) << row;
  EXPECT_EQ(f.console().screen().cursor_row, r + 7);
  EXPECT_EQ(f.console().screen().cursor_column, 1);
  EXPECT_TRUE(f.devices.speaker.tones.empty());
  EXPECT_EQ(f.devices.clock.waits, 0u);
}

struct DiskCase {
  std::int32_t total;      // bytes not backed up
  std::int32_t threshold;  // the limit in bytes
  int counts[4];           // 360K, 720K, 1.2M, 1.4M disks
  const char* row;         // row r + 4 as it reads
};

// Each count is the quotient rounded up, plus one disk; the last digits stand under the types.
TEST(Verdict, DiskCounts) {
  const DiskCase cases[] = {
      {0, 5242880, {1, 1, 1, 1}, "Disks required:       1      1      1      1"},
      {1000000, 5242880, {4, 3, 2, 2}, "Disks required:       4      3      2      2"},
      {362496, 5242880, {2, 2, 2, 2}, "Disks required:       2      2      2      2"},
      {362497, 5242880, {3, 2, 2, 2}, "Disks required:       3      2      2      2"},
      {5242880, 5242880, {16, 9, 6, 5}, "Disks required:      16      9      6      5"},
      {53477376, 53477376, {149, 75, 46, 38}, "Disks required:     149     75     46     38"},
  };
  for (const DiskCase& c : cases) {
    Finish f(c.total, c.threshold);
    show_verdict(f.program());
    EXPECT_EQ(f.row(r + 4), c.row) << c.total;
    EXPECT_EQ(f.program().g.disks_360, c.counts[0]) << c.total;
    EXPECT_EQ(f.program().g.disks_720, c.counts[1]) << c.total;
    EXPECT_EQ(f.program().g.disks_1200, c.counts[2]) << c.total;
    EXPECT_EQ(f.program().g.disks_1440, c.counts[3]) << c.total;
  }
}

// One byte above the limit: two beeps, the warning in yellow, five seconds (91 ticks) of pause;
// the time was taken before them.
TEST(Verdict, TapeVerdictRows) {
  Finish f(5242881);
  f.clock_at(7.9);
  show_verdict(f.program());
  EXPECT_EQ(f.row(r), "Total");
  EXPECT_EQ(f.row(r + 1), "You need to do a tape backup of your PC as soon as possible.");
  EXPECT_EQ(f.attribute_of(r + 1, 1, 60), 14);
  EXPECT_EQ(f.row(r + 2), "");
  EXPECT_EQ(f.row(r + 3), "Complete in  0:07");
  EXPECT_EQ(f.attribute_of(r + 3, 1, 17), 7);
  EXPECT_EQ(f.row(r + 4), "");
  EXPECT_EQ(f.console().screen().cursor_row, r + 4);
  EXPECT_EQ(f.console().screen().cursor_column, 1);
  EXPECT_EQ(f.devices.speaker.tones.size(), 2u);
  EXPECT_EQ(f.devices.clock.waits, 8u + 8u + 91u);
}

TEST(Verdict, AKeyEndsTheTapePauseWithoutChangingTheTime) {
  Finish f(53477377, 53477376);
  f.clock_at(59.7);
  f.devices.clock.on_tick = [&](std::uint32_t) {
    if (f.devices.clock.waits == 8 + 8 + 18) f.devices.keyboard.key_down = true;
  };
  show_verdict(f.program());
  EXPECT_EQ(f.devices.clock.waits, 8u + 8u + 18u);
  EXPECT_EQ(f.row(r + 3), "Complete in  0:59");
}

struct TimeCase {
  std::int32_t start_seconds;  // the start, rounded to the whole second
  double now;                  // seconds since midnight at the verdict
  const char* line;            // the completion line
};

TEST(Verdict, CompletionTime) {
  const TimeCase cases[] = {
      {0, 7.9, "Complete in  0:07"},
      {0, 59.7, "Complete in  0:59"},
      {0, 60.2, "Complete in  1:00"},
      {1000, 1125.3, "Complete in  2:05"},
      {0, 600, "Complete in 10:00"},
      {0, 6000, "Complete in %100:00"},
      // Across midnight the clock starts again from 0: 23:59:50 to 00:00:05.5 is 15.5 seconds.
      {86390, 5.5, "Complete in  0:15"},
      // Within half a second of a start that was rounded up: no whole second has passed.
      {10, 9.7, "Complete in  0:00"},
      {86400, 86399.9, "Complete in  0:00"},
  };
  for (const TimeCase& c : cases) {
    Finish f(0);
    f.program().g.start_seconds = c.start_seconds;
    f.clock_at(c.now);
    show_verdict(f.program());
    EXPECT_EQ(f.row(r + 6), c.line) << c.start_seconds << " " << c.now;
  }
}

}  // namespace
}  // namespace vaultless
