// Text instead of a drawn screen: into a pipe, and into a terminal that cannot place the cursor.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_devices.h"
#include "platform/text_screen.h"
#include "support/pipe_child.h"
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
  PipeChild child([&](ChildLink& link) {
    setenv("TERM", "xterm", 1);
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
  });
  EXPECT_EQ(child.message(), "rows 25");
  EXPECT_EQ(child.message(), "break, not pressed");
  EXPECT_FALSE(child.output_waiting()) << "written before the end";
  child.go();
  const std::string text = child.all_output();
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(text, short_run_text);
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
