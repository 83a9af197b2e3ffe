// Text instead of a drawn screen: into a pipe, and into a terminal that cannot place the cursor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_devices.h"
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

// ---------------------------------------------------------------------------------------------
// Standard output into a file, standard input a terminal: the terminal stays in line mode but for
// timed waits (a pager reading the output saves the mode it finds when it starts, and puts that
// back when it ends); during a wait one key counts at once (no Enter needed) and does not echo;
// however the wait or the run ends, the terminal gets its own mode back with the keys still
// waiting, and nothing is ever written to it.

enum class KeysEnd { wait_ends, destructor, terminate, crash };

class KeysWhilePiped : public ::testing::TestWithParam<KeysEnd> {};

TEST_P(KeysWhilePiped, OneKeyCountsDuringAWaitAndTheTerminalIsGivenBack) {
  const KeysEnd end = GetParam();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vaultless-keys-" + std::to_string(getpid()));
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    close(out);
    auto host = std::make_unique<TerminalDevices>();
    Devices devices = host->devices();
    TextScreen screen = short_run_screen(devices.display->rows());
    devices.display->take();
    devices.display->changed(screen);
    link.say("taken");
    link.wait_go();
    devices.keyboard->begin_wait();
    devices.keyboard->clear_key_pressed();
    link.say("waiting");
    while (!devices.keyboard->key_pressed()) std::this_thread::sleep_for(1ms);
    link.say("pressed");
    link.wait_go();
    if (end == KeysEnd::wait_ends) {
      devices.keyboard->end_wait();
      link.say("wait ended");
      link.wait_go();
      devices.display->finish(screen);
    }
    if (end == KeysEnd::destructor) host.reset();
    if (end == KeysEnd::crash) std::abort();
    if (end == KeysEnd::terminate) {
      link.say("sleeping");
      for (;;) pause();
    }
  });
  ASSERT_EQ(child.message(), "taken");
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode()) << "out of line mode before a wait";
  child.go();
  ASSERT_EQ(child.message(), "waiting");
  EXPECT_FALSE(canonical(child.slave()));
  child.type("x");  // no Enter: a terminal in line mode would keep it from the program
  ASSERT_EQ(child.message(), "pressed");
  child.go();
  if (end == KeysEnd::wait_ends) {
    ASSERT_EQ(child.message(), "wait ended");
    EXPECT_EQ(mode_of(child.slave()), child.initial_mode()) << "kept after the wait";
    kill(child.pid(), SIGCONT);  // a continue outside a wait takes nothing
    child.go();
  }
  if (end == KeysEnd::terminate) {
    EXPECT_EQ(child.message(), "sleeping");
    kill(child.pid(), SIGTERM);
  }
  const int status = child.wait();
  EXPECT_EQ(WIFSIGNALED(status), end == KeysEnd::terminate || end == KeysEnd::crash);
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  EXPECT_EQ(pending_bytes(child.slave()), 1);
  EXPECT_EQ(child.all_output(), "") << "written to the terminal of the keys";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), end == KeysEnd::wait_ends ? short_run_text : "");
  std::filesystem::remove(file);
}

// In a child: standard output into a pipe, so that only the keys come from the terminal.
void output_into_a_pipe() {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  dup2(ends[1], STDOUT_FILENO);
}

// In a child: one timed wait, said to the test as it starts and ends, ended by a key.
void wait_for_a_key(const Devices& devices, ChildLink& link) {
  devices.keyboard->begin_wait();
  devices.keyboard->clear_key_pressed();
  link.say("waiting");
  while (!devices.keyboard->key_pressed()) std::this_thread::sleep_for(1ms);
  devices.keyboard->end_wait();
  link.say("wait ended");
}

// Ctrl+Z during a wait gives the shell its mode; fg takes the terminal out of line mode again for
// the rest of the wait, and its end gives the mode back.
TEST(KeysWhilePiped, CtrlZDuringAWaitAndFg) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    output_into_a_pipe();
    auto host = std::make_unique<TerminalDevices>();
    Devices devices = host->devices();
    wait_for_a_key(devices, link);
    link.wait_go();
  });
  ASSERT_EQ(child.message(), "waiting");
  EXPECT_FALSE(canonical(child.slave()));
  child.type("\x1a");  // Ctrl+Z, turned into SIGTSTP by the terminal
  ASSERT_TRUE(WIFSTOPPED(child.wait_stopped()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  kill(child.pid(), SIGCONT);
  EXPECT_TRUE(eventually([&] { return !canonical(child.slave()); }));
  child.type("x");
  ASSERT_EQ(child.message(), "wait ended");
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  EXPECT_EQ(child.all_output(), "") << "written to the terminal of the keys";
}

// A pager that reads the output and has the terminal out of line mode already: a key counts as
// it is, and the pager's mode is neither changed nor replaced by the shell's when the wait ends.
TEST(KeysWhilePaged, AWaitLeavesThePagersModeAlone) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    output_into_a_pipe();
    auto host = std::make_unique<TerminalDevices>();
    Devices devices = host->devices();
    link.say("ready");
    link.wait_go();
    wait_for_a_key(devices, link);
    link.wait_go();
  });
  ASSERT_EQ(child.message(), "ready");
  termios pager{};
  ASSERT_EQ(tcgetattr(child.slave(), &pager), 0);
  cfmakeraw(&pager);  // as a pager sets it
  ASSERT_EQ(tcsetattr(child.slave(), TCSANOW, &pager), 0);
  const std::string pager_mode = mode_of(child.slave());
  child.go();
  ASSERT_EQ(child.message(), "waiting");
  EXPECT_EQ(mode_of(child.slave()), pager_mode);
  child.type("q");
  ASSERT_EQ(child.message(), "wait ended");
  EXPECT_EQ(mode_of(child.slave()), pager_mode);
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), pager_mode);
}

INSTANTIATE_TEST_SUITE_P(Ends, KeysWhilePiped,
                         ::testing::Values(KeysEnd::wait_ends, KeysEnd::destructor,
                                           KeysEnd::terminate, KeysEnd::crash));

}  // namespace
}  // namespace vaultless
