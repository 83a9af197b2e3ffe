// The Linux devices against real pseudo-terminals: what a run sends is shown by tmux, a real
// terminal emulator, and the terminal's mode is read back from the kernel.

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

#include "platform/code_page.h"
#include "platform/terminal/host_devices.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_speaker.h"
#include "platform/terminal/vt_sequences.h"
#include "platform/text_screen.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 20s;  // bound on anything a test waits for; never reached when it works

std::string mode_of(int fd);

// ---------------------------------------------------------------------------------------------
// A child process whose standard input and output are the slave side of a pseudo-terminal. The
// parent keeps the slave open too, so it can read the terminal's mode at any moment, and talks
// with the child through two pipes.

// The child's end of the conversation.
class ChildLink {
 public:
  ChildLink(int to_parent, int from_parent) : to_parent_(to_parent), from_parent_(from_parent) {}
  void say(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t ignored = write(to_parent_, text.data(), text.size());
  }
  void wait_go() const {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = read(from_parent_, &byte, 1);
  }

 private:
  int to_parent_ = -1;    // lines to the parent
  int from_parent_ = -1;  // one byte each time the parent says go
};

class PtyChild {
 public:
  // term: the TERM the child sees; nullptr for none.
  PtyChild(int rows, int columns, const char* term, const std::function<void(ChildLink&)>& body) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    initial_mode_ = mode_of(slave_);
    int up[2];
    int down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(up[0]);
      close(down[1]);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      close(slave_);
      if (term)
        setenv("TERM", term, 1);
      else
        unsetenv("TERM");
      ChildLink link(up[1], down[0]);
      try {
        body(link);
      } catch (...) {
        link.say("exception");
        _exit(3);
      }
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    from_child_ = up[0];
    to_child_ = down[1];
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
          std::lock_guard lock(mutex_);
          output_.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
          continue;
        } else {
          return;  // EIO once every slave descriptor is closed
        }
      }
    });
  }

  ~PtyChild() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
    all_output();
    close(master_);
    close(from_child_);
    close(to_child_);
  }

  // The child's next line; "" when it said nothing within the patience.
  std::string message() {
    std::string line;
    for (;;) {
      pollfd ready{from_child_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) <= 0)
        return line;
      char c = 0;
      if (read(from_child_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  void resize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void go() const { [[maybe_unused]] ssize_t ignored = write(to_child_, "g", 1); }
  void type(std::string_view keys) const {
    [[maybe_unused]] ssize_t ignored = write(master_, keys.data(), keys.size());
  }
  int slave() const { return slave_; }
  pid_t pid() const { return pid_; }

  const std::string& initial_mode() const { return initial_mode_; }

  // Waits for the child's end; the wait status. The slave stays open for a look at its mode.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }
  // Stops for Ctrl+Z are reported too.
  int wait_stopped() const {
    int status = 0;
    while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    return status;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Everything the child sent, once it has ended: the slave closes, the reader reads to the end.
  std::string all_output() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    if (reader_.joinable()) reader_.join();
    return output();
  }
  // Waits until the output holds `text`; false when it did not come within the patience.
  bool output_shows(std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string initial_mode_;  // the mode of the fresh terminal
  pid_t pid_ = -1;
  bool waited_ = false;
  int from_child_ = -1;
  int to_child_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;  // everything the child sent to the terminal
};

bool exited_normally(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------------
// What a real terminal of the given size shows after receiving `bytes`: tmux gets them through
// cat, exactly as the child sent them.

struct Shown {
  std::vector<std::string> rows;  // each row's text, trailing blanks dropped
  // Every row in full, with tmux's SGR sequences where the colours change (also across rows).
  std::vector<std::string> coloured_rows;
  int cursor_row = 0;  // counted from 1
  int cursor_column = 0;
  bool cursor_visible = false;
  bool autowrap = false;
};

std::string run_command(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Shown show_in_tmux(std::string_view bytes, int rows, int columns) {
  char pattern[] = "/tmp/vaultless-terminal-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::string bytes_file = (folder / "bytes").string();
  std::ofstream(bytes_file, std::ios::binary).write(bytes.data(), std::ssize(bytes));
  const std::string tmux =
      "env LC_ALL=C.UTF-8 TERM=xterm timeout 20 tmux -f /dev/null -S " + (folder / "sock").string();
  const std::string pane =
      "sh -c 'cat " + bytes_file + "; " + tmux + " wait-for -S shown; exec sleep 600'";
  run_command(tmux + " new-session -d -x " + std::to_string(columns) + " -y " +
              std::to_string(rows) + " \"" + pane + "\"");
  run_command(tmux + " wait-for shown");
  Shown shown;
  shown.rows = lines_of(run_command(tmux + " capture-pane -p"));
  shown.coloured_rows = lines_of(run_command(tmux + " capture-pane -p -e -N"));
  std::istringstream state(
      run_command(tmux + " display -p '#{cursor_y} #{cursor_x} #{cursor_flag} #{wrap_flag}'"));
  state >> shown.cursor_row >> shown.cursor_column >> shown.cursor_visible >> shown.autowrap;
  ++shown.cursor_row;
  ++shown.cursor_column;
  run_command(tmux + " kill-server");
  std::filesystem::remove_all(folder);
  return shown;
}

// The control codes outside escape sequences: none may come from a cell.
std::string stray_controls(std::string_view bytes) {
  std::string stray;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
    } else if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == 'D') {
      ++i;  // index: the only escape sequence besides CSI that the display sends
    } else if (byte < 0x20 || byte == 0x7f) {
      stray += static_cast<char>(byte);
    }
  }
  return stray;
}

std::string mode_of(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  std::ostringstream text;
  text << mode.c_iflag << ' ' << mode.c_oflag << ' ' << mode.c_cflag << ' ' << mode.c_lflag;
  for (cc_t c : mode.c_cc) text << ' ' << int{c};
  return text.str();
}

bool canonical(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

int pending_bytes(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

void put(TextScreen& screen, int row, int column, std::string_view codes,
         std::uint8_t attribute = 7) {
  for (char c : codes) screen.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

// Polls a condition that a real device makes true soon; false after the patience.
bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

TEST(Colours, PcAttributesBecomeSgr) {
  struct Case {
    std::uint8_t attribute;
    std::string_view sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},          // light grey on black: the terminal's own colours
      {0x0e, "\x1b[0;93;40m"},    // yellow on black
      {0x01, "\x1b[0;34;40m"},    // blue: PC bit 0 is ANSI bit 2
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x03, "\x1b[0;36;40m"},    // cyan
      {0x1f, "\x1b[0;97;44m"},    // white on blue
      {0x70, "\x1b[0;30;47m"},    // black on light grey
      {0x8e, "\x1b[0;93;40;5m"},  // blinking yellow
      {0x87, "\x1b[0;5m"},        // blinking light grey on black
      {0x5d, "\x1b[0;95;45m"},    // light magenta on magenta
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_sequence(c.attribute), c.sgr) << "attribute " << int{c.attribute};
}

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

TEST(Speaker, BellBytes) {
  const double hz = 1193180.0 / 1492;
  const double seconds = 144 * 2048 / 1193180.0;
  EXPECT_EQ(bell_sequence(hz, seconds, false), "\a");
  EXPECT_EQ(bell_sequence(hz, seconds, true), "\x1b[10;800]\x1b[11;247]\a\x1b[10]\x1b[11]");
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

// ---------------------------------------------------------------------------------------------
// The screen on a real terminal.

struct SizeCase {
  int rows;
  int columns;
  int cursor_row;  // where the screen's cursor stands
  int cursor_column;
  int shown_column;  // where the terminal shows it
};

class TerminalScreen : public ::testing::TestWithParam<SizeCase> {};

// A screen that holds every code: rows 5 to 8 hold 0 to 255 in order.
TextScreen pattern_screen(int rows) {
  TextScreen screen(rows);
  put(screen, 1, 1,
      std::string("A\x1b\x07"
                  "B\x01\x7f\xdb\x00Z\r\n\x09"
                  "end",
                  15));
  put(screen, 2, 1,
      "0123456789012345678901234567890123456789"
      "0123456789012345678901234567890123456789");
  put(screen, 3, 5, "Not backed up", 0x0e);
  for (int code = 0; code < 256; ++code) screen.at(5 + code / 80, 1 + code % 80).code = code;
  put(screen, rows, 80, "X");
  return screen;
}

TEST_P(TerminalScreen, ShowsEveryCellAsItsGlyphAndGivesTheTerminalBack) {
  const SizeCase size = GetParam();
  PtyChild child(size.rows, size.columns, "xterm-256color", [&](ChildLink& link) {
    HostDevices host;
    Display& display = *host.devices().display;
    link.say(std::to_string(display.rows()));
    TextScreen screen = pattern_screen(display.rows());
    screen.cursor_row = size.cursor_row;
    screen.cursor_column = size.cursor_column;
    display.take();
    display.changed(screen);
    display.finish(screen);
  });
  EXPECT_EQ(child.message(), std::to_string(size.rows));
  ASSERT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  EXPECT_EQ(stray_controls(bytes), "");

  const Shown shown = show_in_tmux(bytes, size.rows, size.columns);
  std::vector<std::string> expected(size.rows);
  expected[0] = "A←•B☺⌂█ Z♪◙○end";
  expected[1] =
      std::string(
          "01234567890123456789012345678901234567890123456789012345678901234567890123456789")
          .substr(0, static_cast<std::size_t>(size.columns));
  expected[2] = "    Not backed up";
  for (int row = 5; row <= 8; ++row) {
    std::string text;
    for (int column = 1; column <= size.columns; ++column) {
      const int code = (row - 5) * 80 + column - 1;
      if (code < 256) text += cp437_glyph(static_cast<std::uint8_t>(code));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    expected[static_cast<std::size_t>(row - 1)] = text;
  }
  if (size.columns == 80) expected.back() = std::string(79, ' ') + "X";
  while (!expected.empty() && expected.back().empty()) expected.pop_back();
  EXPECT_EQ(shown.rows, expected);
  // Spot checks of glyphs written out by hand.
  ASSERT_GE(shown.rows.size(), 8u);
  EXPECT_EQ(shown.rows[4].substr(0, 1 + 3 * 10), " ☺☻♥♦♣♠•◘○◙");
  EXPECT_TRUE(shown.rows[6].starts_with("áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟"));
  EXPECT_NE(shown.coloured_rows[2].find("\x1b[93m"), std::string::npos) << shown.coloured_rows[2];
  EXPECT_EQ(shown.cursor_row, size.cursor_row);
  EXPECT_EQ(shown.cursor_column, size.shown_column);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalScreen,
                         ::testing::Values(SizeCase{25, 80, 12, 34, 34},
                                           SizeCase{25, 60, 12, 70, 60},
                                           SizeCase{30, 80, 30, 1, 1}));

// ---------------------------------------------------------------------------------------------
// However the run ends, the terminal is left in its own mode, showing the screen, with the
// cursor at the screen's cursor and the keys typed during the run still waiting.

enum class RunEnd { finish, destructor, terminate, hang_up, crash };

class HandBack : public ::testing::TestWithParam<RunEnd> {};

TEST_P(HandBack, LeavesTheTerminalAsFound) {
  const RunEnd end = GetParam();
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    auto host = std::make_unique<HostDevices>();
    Display& display = *host->devices().display;
    TextScreen screen(display.rows());
    put(screen, 3, 1, "Drawn");
    screen.cursor_row = 5;
    screen.cursor_column = 7;
    display.take();
    display.flush(screen);
    link.say("drawn");
    link.wait_go();
    if (end == RunEnd::finish) display.finish(screen);
    if (end == RunEnd::destructor) host.reset();
    if (end == RunEnd::crash) std::abort();  // as when an exception escapes a thread
    if (end == RunEnd::terminate || end == RunEnd::hang_up) {
      link.say("waiting");
      for (;;) pause();
    }
  });
  ASSERT_EQ(child.message(), "drawn");
  // Taken: keys neither echo nor wait for a line end.
  EXPECT_FALSE(canonical(child.slave()));
  child.type("kept");
  ASSERT_TRUE(eventually([&] { return pending_bytes(child.slave()) == 4; }));
  child.go();
  const int status = [&] {
    if (end == RunEnd::finish || end == RunEnd::destructor || end == RunEnd::crash)
      return child.wait();
    EXPECT_EQ(child.message(), "waiting");
    kill(child.pid(), end == RunEnd::terminate ? SIGTERM : SIGHUP);
    return child.wait();
  }();
  if (end == RunEnd::finish || end == RunEnd::destructor) {
    EXPECT_TRUE(exited_normally(status));
  } else if (end == RunEnd::crash) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), end == RunEnd::terminate ? SIGTERM : SIGHUP);
  }
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  EXPECT_EQ(pending_bytes(child.slave()), 4);
  const Shown shown = show_in_tmux(child.all_output(), 25, 80);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{"", "", "Drawn"}));
  EXPECT_EQ(shown.cursor_row, 5);
  EXPECT_EQ(shown.cursor_column, 7);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

INSTANTIATE_TEST_SUITE_P(Ends, HandBack,
                         ::testing::Values(RunEnd::finish, RunEnd::destructor, RunEnd::terminate,
                                           RunEnd::hang_up, RunEnd::crash));

TEST(Terminal, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    HostDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    put(screen, 1, 1, "Before");
    display.take();
    display.flush(screen);
    link.say("drawn");
    link.wait_go();
    put(screen, 2, 1, "After");
    display.finish(screen);
  });
  ASSERT_EQ(child.message(), "drawn");
  kill(child.pid(), SIGTSTP);
  const int stopped = child.wait_stopped();
  ASSERT_TRUE(WIFSTOPPED(stopped));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  const std::size_t sent_before = child.output().size();
  kill(child.pid(), SIGCONT);
  // Continued in the foreground: the mode is taken again and the screen repainted.
  EXPECT_TRUE(eventually([&] { return !canonical(child.slave()); }));
  EXPECT_TRUE(
      eventually([&] { return child.output().find("Before", sent_before) != std::string::npos; }));
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  const Shown shown = show_in_tmux(child.all_output(), 25, 80);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{"Before", "After"}));
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

// Ctrl+Z can come at any moment, also between a failed call and the look at its errno: the
// handler must leave errno as it found it, even when its own calls fail (the terminal gone).
TEST(Terminal, CtrlZLeavesErrnoAsItFoundIt) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    HostDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    display.take();
    display.flush(screen);
    const int terminal = dup(STDOUT_FILENO);
    int unread[2];
    if (pipe(unread) != 0) std::abort();
    close(unread[0]);
    signal(SIGPIPE, SIG_IGN);
    dup2(unread[1], STDOUT_FILENO);  // writes and mode changes now fail
    errno = EDOM;
    raise(SIGTSTP);
    const int seen = errno;
    dup2(terminal, STDOUT_FILENO);
    link.say(std::to_string(seen));
    display.finish(screen);
  });
  ASSERT_TRUE(WIFSTOPPED(child.wait_stopped()));
  kill(child.pid(), SIGCONT);
  EXPECT_EQ(child.message(), std::to_string(EDOM));
  EXPECT_TRUE(exited_normally(child.wait()));
}

// A window made narrower while the run waits is cleared and drawn again at its new width.
TEST(Terminal, ResizedWindowIsRepainted) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    HostDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    put(screen, 1, 1, std::string(70, '-') + "Right end");
    put(screen, 2, 1, "Second row");
    display.take();
    display.flush(screen);
    link.say("drawn");
    link.wait_go();
    display.finish(screen);
  });
  ASSERT_EQ(child.message(), "drawn");
  const std::size_t sent_before = child.output().size();
  child.resize(25, 60);
  EXPECT_TRUE(eventually(
      [&] { return child.output().find(vt::clear_all, sent_before) != std::string::npos; }));
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  // What a 60-column terminal shows after the repaint.
  const Shown shown = show_in_tmux(bytes.substr(bytes.find(vt::clear_all, sent_before)), 25, 60);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{std::string(60, '-'), "Second row"}));
}

// ---------------------------------------------------------------------------------------------
// Keys seen without being read, and Ctrl+C as Ctrl+Break.

TEST(Terminal, KeysAreSeenNotTakenAndCtrlCIsBreak) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    HostDevices host;
    Devices devices = host.devices();
    Keyboard& keyboard = *devices.keyboard;
    TextScreen screen(devices.display->rows());
    devices.display->take();
    keyboard.clear_key_pressed();
    link.say(std::string("idle ") + (keyboard.key_pressed() ? "pressed" : "not pressed"));
    link.wait_go();
    while (!keyboard.key_pressed()) std::this_thread::sleep_for(1ms);
    keyboard.clear_key_pressed();
    link.say(std::string("cleared ") + (keyboard.key_pressed() ? "pressed" : "not pressed"));
    link.wait_go();
    while (!keyboard.break_requested()) std::this_thread::sleep_for(1ms);
    link.say("break, pending " + std::to_string(pending_bytes(STDIN_FILENO)) + ", " +
             (keyboard.key_pressed() ? "pressed" : "not pressed"));
    keyboard.discard_pending_keys();
    keyboard.clear_break_requested();
    link.say("discarded, pending " + std::to_string(pending_bytes(STDIN_FILENO)) + ", " +
             (keyboard.key_pressed() ? "pressed" : "not pressed") + ", " +
             (keyboard.break_requested() ? "break" : "no break"));
    devices.display->finish(screen);
  });
  EXPECT_EQ(child.message(), "idle not pressed");
  child.type("ab");
  child.go();
  EXPECT_EQ(child.message(), "cleared not pressed");
  child.type("c\x03");  // Ctrl+C as the terminal sends it: a signal, not a byte to read
  child.go();
  EXPECT_EQ(child.message(), "break, pending 3, pressed");
  EXPECT_EQ(child.message(), "discarded, pending 0, not pressed, no break");
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(stray_controls(child.all_output()), "");
}

// ---------------------------------------------------------------------------------------------
// Text instead of a drawn screen: into a pipe, and into a terminal that cannot place the cursor.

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
    HostDevices host;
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
    HostDevices host;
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
    HostDevices host;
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

TEST(Terminal, BellAndTheLinuxConsoleTone) {
  struct Case {
    const char* term;
    std::string_view bytes;
  };
  const Case cases[] = {{"xterm", "\a"}, {"linux", "\x1b[10;800]\x1b[11;247]\a\x1b[10]\x1b[11]"}};
  for (const Case& c : cases) {
    PtyChild child(25, 80, c.term, [&](ChildLink&) {
      HostDevices host;
      host.devices().speaker->start_tone(1193180.0 / 1492, 144 * 2048 / 1193180.0);
      host.devices().speaker->finish();
    });
    EXPECT_TRUE(exited_normally(child.wait()));
    EXPECT_EQ(child.all_output(), c.bytes) << c.term;
  }
}

// A screen that scrolled is drawn by moving the terminal's rows up, not by sending them again.
TEST(Terminal, ScrollMovesTheTerminalsRows) {
  PtyChild child(25, 80, "xterm", [&](ChildLink&) {
    HostDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    for (int row = 1; row <= 25; ++row) put(screen, row, 1, "Line " + std::to_string(row));
    display.take();
    display.flush(screen);
    for (int line = 26; line <= 28; ++line) {
      screen.scroll_up(0x0e);
      put(screen, 25, 1, "Line " + std::to_string(line), 0x0e);
    }
    screen.cursor_row = 25;
    screen.cursor_column = 8;
    display.finish(screen);
  });
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  EXPECT_EQ(stray_controls(bytes), "");
  EXPECT_NE(bytes.find("\x1b"
                       "D\x1b"
                       "D\x1b"
                       "D"),
            std::string::npos);
  EXPECT_EQ(bytes.find("Line 10"), bytes.rfind("Line 10")) << "sent twice";
  const Shown shown = show_in_tmux(bytes, 25, 80);
  std::vector<std::string> expected;
  for (int line = 4; line <= 28; ++line) expected.push_back("Line " + std::to_string(line));
  EXPECT_EQ(shown.rows, expected);
  // The rows scrolled in are yellow on black from end to end, as the screen's cells are.
  ASSERT_EQ(shown.coloured_rows.size(), 25u);
  const std::string blanks(73, ' ');
  EXPECT_EQ(shown.coloured_rows[21], "Line 25");  // default blanks were never written
  EXPECT_EQ(shown.coloured_rows[22], "\x1b[93m\x1b[40mLine 26" + blanks);
  EXPECT_EQ(shown.coloured_rows[23], "Line 27" + blanks);
  EXPECT_EQ(shown.coloured_rows[24], "Line 28" + blanks);
  EXPECT_EQ(shown.cursor_row, 25);
  EXPECT_EQ(shown.cursor_column, 8);
}

// Thousands of prints in a row are gathered into a few draws, and the last of them is drawn
// without a flush, while the run goes on without drawing again.
TEST(Terminal, ChangesAreGatheredAndTheLastIsDrawn) {
  constexpr int prints = 5000;
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    HostDevices host;
    Display& display = *host.devices().display;
    TextScreen screen(display.rows());
    display.take();
    for (int i = 1; i <= prints; ++i) {
      put(screen, 1, 1, "Print " + std::to_string(i) + ".");
      display.changed(screen);
    }
    put(screen, 2, 1, "Last.");
    display.changed(screen);
    link.wait_go();
    display.finish(screen);
  });
  EXPECT_TRUE(child.output_shows("Last."));
  const Shown drawn = show_in_tmux(child.output(), 25, 80);
  EXPECT_EQ(drawn.rows, (std::vector<std::string>{"Print 5000.", "Last."}));
  child.go();
  EXPECT_TRUE(exited_normally(child.wait()));
  const std::string bytes = child.all_output();
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = bytes.find(vt::hide_cursor, at)) != std::string::npos; ++at)
    ++draws;
  EXPECT_LT(draws, prints / 10u);
}

}  // namespace
}  // namespace vaultless
