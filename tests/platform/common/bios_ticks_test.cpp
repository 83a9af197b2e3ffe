// The BIOS tick count of a moment of the day.

#include "platform/common/bios_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vaultless {
namespace {

TEST(Clock, TicksOfTheTimeOfDay) {
  struct Case {
    std::int64_t microseconds;
    std::uint32_t ticks;
    std::int64_t to_next;
  };
  // One tick is 54,925.49 microseconds; a day has 1,573,040.04 ticks.
  const Case cases[] = {
      {0, 0, 54'926},
      {54'925, 0, 1},
      {54'926, 1, 54'925},              // the second tick starts at 109,850.99
      {5'000'000, 91, 53'146},          // 5 s = 91.03 ticks; tick 92 at 5,053,145.4
      {3'600'000'000, 65'543, 36'528},  // an hour is 65,543.33 ticks
      {86'399'999'999, 1'573'040, 1},   // the last tick, 2 ms long, ends at midnight
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticks_at(c.microseconds), c.ticks) << c.microseconds;
    EXPECT_EQ(microseconds_to_next_tick(c.microseconds), c.to_next) << c.microseconds;
  }
  // Past midnight the count starts again below every count of the day before.
  EXPECT_LT(ticks_at(0), ticks_at(microseconds_per_day - 1));
}

}  // namespace
}  // namespace vaultless
