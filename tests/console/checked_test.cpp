// Reals stored into integers: rounded to nearest with ties away from zero, exactly, on every
// machine, and the overflow error where the integer cannot hold them.

#include "console/checked.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vaultless {
namespace {

TEST(NearestWhole, RoundsToNearestWithTiesAwayFromZero) {
  // The expected wholes are the exact rounding of each double (Python's Decimal of it, rounded
  // ROUND_HALF_UP), not a C library's round: Windows' runtime rounds 0.49999999999999994 up.
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    double whole;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0},
      {-0.0, -0.0},
      {0.3, 0.0},
      {-0.3, -0.0},
      {0.5, 1.0},
      {-0.5, -1.0},
      {0.49999999999999994, 0.0},
      {-0.49999999999999994, -0.0},
      {1.5, 2.0},
      {-1.5, -2.0},
      {2.5, 3.0},
      {-2.5, -3.0},
      {2.4999999999999996, 2.0},
      {1e6 + 0.5, 1000001.0},
      {-1e6 - 0.5, -1000001.0},
      {86400 * 18.2, 1572480.0},
      {0x1p52 - 0.5, 0x1p52},
      {-(0x1p52 - 0.5), -0x1p52},
      {0x1p52 - 1.5, 0x1p52 - 1},
      {0x1p52, 0x1p52},
      {0x1p52 + 1, 0x1p52 + 1},
      {0x1p53 + 2, 0x1p53 + 2},
      {1e300, 1e300},
      {-1e300, -1e300},
      {infinity, infinity},
      {-infinity, -infinity},
      {std::nextafter(1.0, 0.0), 1.0},
      {std::numeric_limits<double>::denorm_min(), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_whole(c.x), c.whole) << c.x;
    EXPECT_EQ(std::signbit(nearest_whole(c.x)), std::signbit(c.whole)) << c.x;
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
