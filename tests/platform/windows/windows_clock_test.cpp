// The tick count from Windows's local time of day.

#include "platform/windows/windows_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vaultless {
namespace {

TEST(WindowsClock, StepsByOneTickOfTheLocalTimeOfDay) {
  WindowsClock clock;
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const std::uint32_t before = clock.ticks();
  // 65,536 / 1,193,180 s a tick: the local time of day in ticks, within a tick or two.
  const double seconds =
      local.wHour * 3600.0 + local.wMinute * 60.0 + local.wSecond + local.wMilliseconds / 1000.0;
  EXPECT_NEAR(before, seconds * 1'193'180 / 65'536, 2.0);
  clock.wait_for_tick();
  const std::uint32_t after = clock.ticks();
  EXPECT_NE(after, before);
  if (after > before) {
    EXPECT_LE(after - before, 2u);
  }
}

}  // namespace
}  // namespace vaultless
