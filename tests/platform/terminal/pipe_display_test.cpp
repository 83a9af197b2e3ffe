// Text instead of a drawn screen: into a pipe, and into a terminal that cannot place the cursor.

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
#include "platform/terminal/system_clock.h"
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

// The screen of a short run; its text is the expected output.
TextScreen short_run_screen(int rows) {
  TextScreen screen(rows);
  put(screen, 1, 1, "Title");
  put(screen, 3, 3, "\x01\x1bx   ");
  put(screen, 4, 1, "Warn", 0x0e);
  return screen;
}
constexpr std::string_view short_run_text = "Title\n\n  ☺←x\nWarn\n";

TEST(Pipe, FinalScreenAsTextAndNothingBefore) {
  int out[2];
  int up[2];
  int down[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    setenv("TERM", "xterm", 1);
    ChildLink link(up[1], down[0]);
    TerminalDevices host;
    Devices devices = host.devices();
    link.say("rows " + std::to_string(devices.display->rows()));
    TextScreen screen = short_run_screen(devices.display->rows());
    devices.display->take();
    devices.display->changed(screen);
    devices.display->flush(screen);
    devices.speaker->start_tone(800, 0.25);
    raise(SIGINT);  // Ctrl+C without a terminal still asks for the break
    link.say(std::string(devices.keyboard->break_requested() ? "break" : "no break") + ", " +
             (devices.keyboard->key_pressed() ? "pressed" : "not pressed"));
    link.wait_go();
    devices.speaker->finish();
    devices.display->finish(screen);
    _exit(0);
  }
  close(out[1]);
  close(up[1]);
  close(down[0]);
  auto line = [&] {
    std::string text;
    char c = 0;
    while (read(up[0], &c, 1) == 1 && c != '\n') text += c;
    return text;
  };
  EXPECT_EQ(line(), "rows 25");
  EXPECT_EQ(line(), "break, not pressed");
  pollfd ready{out[0], POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0) << "written before the end";
  [[maybe_unused]] ssize_t ignored = write(down[1], "g", 1);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(exited_normally(status));
  EXPECT_EQ(text, short_run_text);
  close(out[0]);
  close(up[0]);
  close(down[1]);
}

class CursorlessTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(CursorlessTerminal, GetsTheTextLikeAPipe) {
  PtyChild child(30, 80, GetParam(), [&](ChildLink& link) {
    TerminalDevices host;
    Devices devices = host.devices();
    link.say("rows " + std::to_string(devices.display->rows()));
    TextScreen screen = short_run_screen(devices.display->rows());
    devices.display->take();
    devices.display->flush(screen);
    devices.speaker->start_tone(800, 0.25);
    devices.display->finish(screen);
  });
  EXPECT_EQ(child.message(), "rows 25");
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  std::string text = child.all_output();
  // The terminal's own output processing turns each line end into CR LF.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  EXPECT_EQ(text, short_run_text);
}

INSTANTIATE_TEST_SUITE_P(Terms, CursorlessTerminal, ::testing::Values(nullptr, "", "dumb"));

// Until the first clear_screen nothing of the terminal is touched: a run that ends before it
// leaves its text where the terminal's cursor stood.
TEST(Terminal, UntakenRunWritesTextAtTheCursor) {
  PtyChild child(25, 80, "xterm", [&](ChildLink&) {
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, "$ run\n", 6);
    TerminalDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    put(screen, 2, 1, "Error 6");
    screen.cursor_row = 2;
    screen.cursor_column = 8;
    display.changed(screen);
    display.flush(screen);
    display.finish(screen);
  });
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  const std::string bytes = child.all_output();
  EXPECT_EQ(bytes, "$ run\r\n\r\nError 6\r\n");
  const Shown shown = show_in_tmux(bytes, 25, 80);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{"$ run", "", "Error 6"}));
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.cursor_column, 1);
}

}  // namespace
}  // namespace vaultless
