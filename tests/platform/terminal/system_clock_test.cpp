// The tick clock of the time of day.

#include "platform/terminal/system_clock.h"

#include <gtest/gtest.h>

namespace vaultless {
namespace {

TEST(Clock, RealClockStepsByOneTick) {
  SystemClock clock;
  // A busy machine may hold the test back between a reading and the wait, so that the count
  // goes up by more than one; of up to a hundred tries, each steps, and one by exactly one tick.
  std::uint32_t step = 0;
  for (int attempt = 0; attempt < 100 && step != 1; ++attempt) {
    const std::uint32_t before = clock.ticks();
    EXPECT_LE(before, 1'573'040u);
    clock.wait_for_tick();
    const std::uint32_t after = clock.ticks();
    ASSERT_NE(after, before);
    if (after > before) step = after - before;  // unless midnight fell in between
  }
  EXPECT_EQ(step, 1u);
}

}  // namespace
}  // namespace vaultless
