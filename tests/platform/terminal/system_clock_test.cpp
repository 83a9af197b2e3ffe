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
