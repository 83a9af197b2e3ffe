// The beep: the bell, the Linux console's tone, and the wait for the tone's end.

#include "platform/terminal/terminal_speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/terminal/terminal_devices.h"
#include "support/pty_child.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

TEST(Speaker, BellBytes) {
  const double hz = 1193180.0 / 1492;
  const double seconds = 144 * 2048 / 1193180.0;
  EXPECT_EQ(bell_sequence(hz, seconds, false), "\a");
  EXPECT_EQ(bell_sequence(hz, seconds, true), "\x1b[10;800]\x1b[11;247]\a\x1b[10]\x1b[11]");
  // Halves go away from zero, as the C library's lround takes them.
  EXPECT_EQ(bell_sequence(800.5, 0.0025, true), "\x1b[10;801]\x1b[11;3]\a\x1b[10]\x1b[11]");
  EXPECT_EQ(bell_sequence(799.4999, 0.5, true), "\x1b[10;799]\x1b[11;500]\a\x1b[10]\x1b[11]");
}

TEST(Speaker, EndWaitsForTheTone) {
  int sink = open("/dev/null", O_WRONLY);
  TerminalOutput output(sink);
  TerminalSpeaker speaker(output, false);
  const auto start = std::chrono::steady_clock::now();
  speaker.start_tone(800, 0.25);
  speaker.finish();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  close(sink);
}

TEST(Terminal, BellAndTheLinuxConsoleTone) {
  struct Case {
    const char* term;
    std::string_view bytes;
  };
  const Case cases[] = {{"xterm", "\a"}, {"linux", "\x1b[10;800]\x1b[11;247]\a\x1b[10]\x1b[11]"}};
  for (const Case& c : cases) {
    PtyChild child(25, 80, c.term, [&](ChildLink&) {
      TerminalDevices host;
      host.devices().speaker->start_tone(1193180.0 / 1492, 144 * 2048 / 1193180.0);
      host.devices().speaker->finish();
    });
    EXPECT_TRUE(exited_normally(child.wait()));
    EXPECT_EQ(child.all_output(), c.bytes) << c.term;
  }
}

// A screen that scrolled is drawn by moving the terminal's rows up, not by sending them again.

}  // namespace
}  // namespace vaultless
