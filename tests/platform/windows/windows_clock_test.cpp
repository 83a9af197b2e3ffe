// The tick count from Windows's local time of day.

#include "platform/windows/windows_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vaultless {
namespace {

// The local time of day in ticks of 65,536 / 1,193,180 s, as GetLocalTime gives it.
double local_ticks() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const double seconds =
      local.wHour * 3600.0 + local.wMinute * 60.0 + local.wSecond + local.wMilliseconds / 1000.0;
  return seconds * 1'193'180 / 65'536;
}

TEST(WindowsClock, StepsByOneTickOfTheLocalTimeOfDay) {
  WindowsClock clock;
  // The count lies between the local times taken just before and just after it, within a tick
  // (GetLocalTime counts whole milliseconds), however long a busy machine held the test back.
  const double earlier = local_ticks();
  const std::uint32_t before = clock.ticks();
  const double later = local_ticks();
  if (later >= earlier) {  // unless midnight fell in between
    EXPECT_GE(before, earlier - 1.0);
    EXPECT_LE(before, later + 1.0);
  }
  // Held back between a reading and the wait, the count goes up by more than one; of up to a
  // hundred tries, each steps, and one by exactly one tick.
  std::uint32_t step = 0;
  for (int attempt = 0; attempt < 100 && step != 1; ++attempt) {
    const std::uint32_t first = clock.ticks();
    clock.wait_for_tick();
    const std::uint32_t next = clock.ticks();
    ASSERT_NE(next, first);
    if (next > first) step = next - first;
  }
  EXPECT_EQ(step, 1u);
}

}  // namespace
}  // namespace vaultless
