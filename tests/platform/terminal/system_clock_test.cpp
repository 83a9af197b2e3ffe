// The tick clock of the time of day.

#include "platform/terminal/system_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/code_page.h"
#include "platform/terminal/terminal_devices.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_speaker.h"
#include "platform/terminal/vt_sequences.h"
#include "platform/text_screen.h"
#include "support/pty_child.h"
#include "support/tmux_screen.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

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
