// Reals stored into integers: rounded to nearest with ties away from zero, as the C library's
// round does, and the overflow error where the integer cannot hold them.

#include "console/checked.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vaultless {
namespace {

TEST(NearestWhole, RoundsAsTheCLibraryDoes) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<double> cases = {
      0.0,
      -0.0,
      0.3,
      -0.3,
      0.5,
      -0.5,
      0.49999999999999994,
      -0.49999999999999994,
      1.5,
      -1.5,
      2.5,
      -2.5,
      2.4999999999999996,
      1e6 + 0.5,
      -1e6 - 0.5,
      86400 * 18.2,
      0x1p52 - 0.5,
      -(0x1p52 - 0.5),
      0x1p52 - 1.5,
      0x1p52,
      0x1p52 + 1,
      0x1p53 + 2,
      1e300,
      -1e300,
      infinity,
      -infinity,
      std::nextafter(1.0, 0.0),
      std::numeric_limits<double>::denorm_min(),
  };
  for (const double x : cases) {
    const double expected = std::round(x);
    EXPECT_EQ(nearest_whole(x), expected) << x;
    EXPECT_EQ(std::signbit(nearest_whole(x)), std::signbit(expected)) << x;
  }
  EXPECT_TRUE(std::isnan(nearest_whole(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ToInteger, RoundsAndEndsWithTheOverflowErrorWhereTheIntegerCannotHold) {
  const auto error_of = [](double x) {
    try {
      to_integer<std::int16_t>(x);
    } catch (const RunTimeError& error) {
      return error.number;
    }
    return 0;
  };
  EXPECT_EQ(to_integer<std::int16_t>(2.5), 3);
  EXPECT_EQ(to_integer<std::int16_t>(-2.5), -3);
  EXPECT_EQ(to_integer<std::int16_t>(32767.4), 32767);
  EXPECT_EQ(to_integer<std::int16_t>(-32768.25), -32768);
  EXPECT_EQ(error_of(32767.5), 6);
  EXPECT_EQ(error_of(-32768.5), 6);
  EXPECT_EQ(error_of(std::numeric_limits<double>::quiet_NaN()), 6);
}

}  // namespace
}  // namespace vaultless
