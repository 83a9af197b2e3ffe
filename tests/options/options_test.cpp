// The command line: letters, digits of the limit, and the usage screen.

#include "options/options.h"

#include <gtest/gtest.h>

#include "support/expected_screens.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

class OptionsTest : public ProgramFixture {};

struct TailCase {
  const char* tail;      // an upper-cased command tail
  float limit;           // the raw limit parse_options delivers
  int all, names, exec;  // the three counts afterwards
};

TEST_F(OptionsTest, LettersAndDigitsCountWhereverTheyStand) {
  const TailCase cases[] = {
      {"A", 0, 1, 0, 0},     {"AES", 0, 1, 1, 1},   {"AAA", 0, 1, 0, 0},    {"SAVE", 0, 1, 1, 1},
      {"10", 10, 0, 0, 0},   {"1 0", 10, 0, 0, 0},  {"5 10", 510, 0, 0, 0}, {"2.5", 25, 0, 0, 0},
      {".5", 5, 0, 0, 0},    {"0.5", 5, 0, 0, 0},   {"-3", 3, 0, 0, 0},     {"007", 7, 0, 0, 0},
      {"0", 0, 0, 0, 0},     {"S20E", 20, 0, 1, 1}, {"1E3", 13, 0, 0, 1},   {"51", 51, 0, 0, 0},
      {"X Y Z", 0, 0, 0, 0}, {"\t9 ", 9, 0, 0, 0},
  };
  Program& p = program();
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.tail);
    p.g = Globals{};
    p.g.threshold_megabytes = 99;  // always overwritten, with 0 when there is no digit
    parse_options(p, c.tail, p.g.threshold_megabytes);
    EXPECT_EQ(p.g.threshold_megabytes, c.limit);
    EXPECT_EQ(p.g.opt_all_count, c.all);
    EXPECT_EQ(p.g.opt_show_names_count, c.names);
    EXPECT_EQ(p.g.opt_show_exec_count, c.exec);
  }
}

TEST_F(OptionsTest, FortyDigitsOverflowTheLimit) {
  Program& p = program();
  try {
    parse_options(p, std::string(40, '9'), p.g.threshold_megabytes);
    FAIL() << "no overflow";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 6);
  }
  // Leading zeros do not count towards the size.
  parse_options(p, std::string(60, '0') + "12", p.g.threshold_megabytes);
  EXPECT_EQ(p.g.threshold_megabytes, 12);
}

// The digits become the nearest single-precision value: 100,000,054,265,249,793 lies one above
// the midpoint between 100,000,049,970,282,496 and 100,000,058,560,217,088.
TEST_F(OptionsTest, TheLimitIsTheNearestSinglePrecisionValue) {
  Program& p = program();
  parse_options(p, "100000054265249793", p.g.threshold_megabytes);
  EXPECT_EQ(p.g.threshold_megabytes, 100000058560217088.0f);
}

TEST_F(OptionsTest, HelpShowsTheUsageScreenAndNothingElse) {
  for (const char* tail : {"?", "/?", "-H", "HELP", "H", "ASH"}) {
    SCOPED_TRACE(tail);
    Program& p = program();
    p.g = Globals{};
    try {
      parse_options(p, tail, p.g.threshold_megabytes);
      FAIL() << "the usage screen did not end the run";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_status, 0);
    }
    EXPECT_EQ(p.g.opt_all_count + p.g.opt_show_names_count + p.g.opt_show_exec_count, 0);
    EXPECT_EQ(text(), usage_screen);
    EXPECT_EQ(console().cursor_row(), 17);
    EXPECT_EQ(console().cursor_column(), 1);
    EXPECT_EQ(console().screen().at(2, 1).attribute, 7);
    EXPECT_TRUE(devices.speaker.tones.empty());
  }
}

}  // namespace
}  // namespace vaultless
