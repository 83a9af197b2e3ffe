// Numbers as the console writes them: the free format of print_number, and blanks trimmed.

#include "console/number_format.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vaultless {
namespace {

struct FreeFormatCase {
  double x = 0;          // the number
  int digits = 7;        // significant digits
  std::string expected;  // its text
};

TEST(NumberToText, WritesTheFreeFormat) {
  const std::vector<FreeFormatCase> cases = {
      {52, 7, " 52"},
      {5, 7, " 5"},
      {0, 7, " 0"},
      {-0.0, 7, " 0"},
      {100, 7, " 100"},
      {2.5, 7, " 2.5"},
      {0.5, 7, " .5"},
      {0.05, 7, " .05"},
      {-2.5, 7, "-2.5"},
      {1234567, 7, " 1234567"},
      {12345678, 7, " 1.234568E+07"},
      {12345670, 7, " 1.234567E+07"},
      {10000000, 7, " 1E+07"},
      {9999999.6, 7, " 1E+07"},
      {0.00000001, 7, " 1E-08"},
      {0.0000001, 7, " .0000001"},
      {-0.00012345678, 7, "-1.234568E-04"},
      {1.0 / 3, 7, " .3333333"},
      {2.0 / 3, 7, " .6666667"},
      {static_cast<double>(0.1f), 7, " .1"},
      {static_cast<double>(12.3f), 7, " 12.3"},
      {0.125, 2, " .13"},   // a 5 after the last kept digit rounds up
      {2.675, 3, " 2.67"},  // the double is 2.67499999...: its decimal digits decide
      {0.1, 15, " .1"},
      {1.0 / 3, 15, " .333333333333333"},
      {123456789012345, 15, " 123456789012345"},
      {1234567890123456, 15, " 1.23456789012346E+15"},
      {86399.94, 15, " 86399.94"},
      {1e-300, 15, " 1E-300"},
      {-1e20, 15, "-1E+20"},
      // Either side of the magnitudes whose digits are worked out in whole numbers, 2^-8 to
      // 2^64, and fractions whose exact digits run past the kept ones.
      {0x1p63, 7, " 9.223372E+18"},           // 9223372036854775808
      {0x1p63, 15, " 9.22337203685478E+18"},  // ...4775|808 rounds up
      {0x1p64, 15, " 1.84467440737096E+19"},  // 18446744073709551616
      {0x1p-8, 7, " 3.90625E-03"},            // .00390625
      {0x1p-8, 15, " .00390625"},
      {0x1p-9, 7, " 1.953125E-03"},                     // .001953125
      {0.3, 17, " .29999999999999999"},                 // .2999999999999999888977...
      {123.456, 17, " 123.456"},                        // 123.4560000000000030695...
      {0.0625 + 0x1p-40, 15, " 6.25000000009095E-02"},  // .06250000000090949470...
  };
  for (const auto& c : cases)
    EXPECT_EQ(number_to_text(c.x, c.digits), c.expected) << c.x << " with " << c.digits;
}

TEST(TrimLeadingBlanks, DropsOnlyLeadingCode32) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 5", "5"}, {"   a b ", "a b "}, {"\t x", "\t x"}, {"", ""}, {"   ", ""}, {"x", "x"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_leading_blanks(text), expected);
  EXPECT_EQ(trim_leading_blanks(number_to_text(5, 7)), "5");
}

}  // namespace
}  // namespace vaultless
