#pragma once
// A child process on the slave side of a real pseudo-terminal, and what a test reads back from
// the terminal: its mode, the bytes waiting, conditions that come true soon.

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

namespace vaultless {

using namespace std::chrono_literals;

using namespace std::chrono_literals;

inline constexpr auto patience =
    20s;  // bound on anything a test waits for; never reached when it works

inline std::string mode_of(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  std::ostringstream text;
  text << mode.c_iflag << ' ' << mode.c_oflag << ' ' << mode.c_cflag << ' ' << mode.c_lflag;
  for (cc_t c : mode.c_cc) text << ' ' << int{c};
  return text.str();
}

inline bool canonical(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

inline int pending_bytes(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

inline void put(TextScreen& screen, int row, int column, std::string_view codes,
                std::uint8_t attribute = 7) {
  for (char c : codes) screen.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

// Polls a condition that a real device makes true soon; false after the patience.
inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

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

inline bool exited_normally(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vaultless
