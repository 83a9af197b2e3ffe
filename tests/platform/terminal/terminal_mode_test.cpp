// However the run ends or is suspended, the terminal is left in its own mode.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/terminal_devices.h"
#include "support/pty_child.h"
#include "support/tmux_screen.h"

namespace vaultless {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// However the run ends, the terminal is left in its own mode, showing the screen, with the
// cursor below its text and the keys typed during the run still waiting.

enum class RunEnd { finish, destructor, terminate, hang_up, crash };

class HandBack : public ::testing::TestWithParam<RunEnd> {};

TEST_P(HandBack, LeavesTheTerminalAsFound) {
  const RunEnd end = GetParam();
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    auto host = std::make_unique<TerminalDevices>();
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
  // At the start of the row below the last row of text, wherever the screen's cursor stood.
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.cursor_column, 1);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

INSTANTIATE_TEST_SUITE_P(Ends, HandBack,
                         ::testing::Values(RunEnd::finish, RunEnd::destructor, RunEnd::terminate,
                                           RunEnd::hang_up, RunEnd::crash));

TEST(Terminal, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    TerminalDevices host;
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
    TerminalDevices host;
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

// ---------------------------------------------------------------------------------------------
// Stopped and continued from outside, as a job of a shell. The child on the terminal is a small
// job-control shell: it runs the job in a process group of its own, says when the job stops or
// ends, and moves the terminal between itself and the job when the test asks with a signal.

pid_t shell_job = 0;   // the job's process group, in the shell
termios shell_mode{};  // the mode the shell keeps for itself, as a shell does

// SIGUSR1: the shell takes the terminal back and sets its own mode, as after a job stopped.
void shell_takes_terminal(int) {
  tcsetpgrp(STDIN_FILENO, getpgrp());
  tcsetattr(STDIN_FILENO, TCSANOW, &shell_mode);
}

// SIGUSR2: the shell gives the terminal to the job, as its fg does before it continues the job.
void shell_gives_terminal(int) {
  tcsetpgrp(STDIN_FILENO, shell_job);
}

void run_shell(ChildLink& link, const std::function<void()>& job) {
  signal(SIGTTOU, SIG_IGN);  // a shell moves the terminal from the background too
  tcgetattr(STDIN_FILENO, &shell_mode);
  const pid_t child = fork();
  if (child == 0) {
    ChildLink::ready_for_signals();
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    link.say("job " + std::to_string(getpid()));
    job();
    _exit(0);
  }
  setpgid(child, child);
  shell_job = child;
  tcsetpgrp(STDIN_FILENO, child);
  signal(SIGUSR1, shell_takes_terminal);
  signal(SIGUSR2, shell_gives_terminal);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (WIFSTOPPED(status)) {
      link.say("stopped " + std::to_string(WSTOPSIG(status)));
    } else {
      link.say(WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status)) : "killed");
      return;
    }
  }
}

// kill -STOP gives no handler a chance: on SIGCONT the program looks whose the terminal is. In
// the foreground it takes the terminal again and draws the whole screen; in the background
// (bg) it draws nothing and leaves the mode alone; a run that ends there stops for its terminal
// (SIGTTOU) and shows its last screen once fg has brought it back.
TEST(Terminal, StoppedAndContinuedFromOutsideDrawsOnlyInTheForeground) {
  const std::string quiet_mark = "(quiet)";
  PtyChild child(25, 80, "xterm", [&](ChildLink& link) {
    run_shell(link, [&] {
      TerminalDevices host;
      Display& display = *host.devices().display;
      TextScreen screen(display.rows());
      put(screen, 1, 1, "Before");
      display.take();
      display.flush(screen);
      link.say("drawn");
      link.wait_go();
      put(screen, 2, 1, "Quiet");
      display.flush(screen);
      // Written straight to the terminal: anything the display sent comes before it.
      [[maybe_unused]] const ssize_t sent =
          write(STDOUT_FILENO, quiet_mark.data(), quiet_mark.size());
      link.say("flushed");
      link.wait_go();
      put(screen, 3, 1, "Last");
      display.finish(screen);
    });
  });
  const std::string job_line = child.message();
  ASSERT_TRUE(job_line.starts_with("job ")) << job_line;
  const pid_t job = std::stoi(job_line.substr(4));
  // The job never outlives a failed test.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> end_job(
      &job, [](const pid_t* pid) { kill(*pid, SIGKILL); });
  ASSERT_EQ(child.message(), "drawn");
  EXPECT_FALSE(canonical(child.slave()));

  // Stopped and continued in the foreground: drawn again.
  kill(job, SIGSTOP);
  ASSERT_EQ(child.message(), "stopped " + std::to_string(SIGSTOP));
  std::size_t from = child.output().size();
  kill(job, SIGCONT);
  EXPECT_TRUE(eventually([&] { return child.output().find("Before", from) != std::string::npos; }));

  // Stopped, the shell takes its terminal back, and bg continues the job in the background.
  kill(job, SIGSTOP);
  ASSERT_EQ(child.message(), "stopped " + std::to_string(SIGSTOP));
  kill(child.pid(), SIGUSR1);
  ASSERT_TRUE(eventually([&] { return child.foreground_group() == child.pid(); }));
  ASSERT_TRUE(eventually([&] { return mode_of(child.slave()) == child.initial_mode(); }));
  from = child.output().size();
  kill(job, SIGCONT);
  child.go();
  ASSERT_EQ(child.message(), "flushed");
  ASSERT_TRUE(child.output_shows(quiet_mark));
  EXPECT_EQ(child.output().substr(from), quiet_mark);
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());

  // The run ends in the background: it stops for its terminal instead of drawing over the shell.
  child.go();
  ASSERT_EQ(child.message(), "stopped " + std::to_string(SIGTTOU));
  EXPECT_EQ(child.output().substr(from), quiet_mark);

  // fg: the terminal goes to the job, which draws its whole last screen and gives it back.
  kill(child.pid(), SIGUSR2);
  ASSERT_TRUE(eventually([&] { return child.foreground_group() == job; }));
  from = child.output().size();
  kill(job, SIGCONT);
  ASSERT_EQ(child.message(), "exited 0");
  EXPECT_TRUE(exited_normally(child.wait()));
  EXPECT_EQ(mode_of(child.slave()), child.initial_mode());
  const Shown shown = show_in_tmux(child.all_output().substr(from), 25, 80);
  EXPECT_EQ(shown.rows, (std::vector<std::string>{"Before", "Quiet", "Last"}));
  EXPECT_EQ(shown.cursor_row, 4);
  EXPECT_EQ(shown.cursor_column, 1);
}

// A window made narrower while the run waits is cleared and drawn again at its new width.

}  // namespace
}  // namespace vaultless
