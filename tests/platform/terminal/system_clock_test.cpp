// The tick clock of the time of day.

#include "platform/terminal/system_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vaultless {
namespace {

using namespace std::chrono_literals;

TEST(Clock, RealClockStepsByOneTick) {
  SystemClock clock;
  const std::uint32_t before = clock.ticks();
  EXPECT_LE(before, 1'573'040u);
  clock.wait_for_tick();
  const std::uint32_t after = clock.ticks();
  // Unless midnight fell in between, the count went up by one (or two on a busy machine).
  if (after > before) {
    EXPECT_LE(after - before, 2u);
  }
  EXPECT_NE(after, before);
}

}  // namespace
}  // namespace vaultless
