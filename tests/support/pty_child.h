#pragma once
// A child process on the slave side of a real pseudo-terminal, and what a test reads back from
// the terminal: its mode, the bytes waiting, conditions that come true soon.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/text_screen.h"
#include "support/child_link.h"

namespace vaultless {

// The terminal's whole mode as text, to compare before and after a run.
inline std::string mode_of(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  std::ostringstream text;
  text << mode.c_iflag << ' ' << mode.c_oflag << ' ' << mode.c_cflag << ' ' << mode.c_lflag;
  for (cc_t c : mode.c_cc) text << ' ' << int{c};
  return text.str();
}

// Line editing and echo on, as a shell leaves the terminal.
inline bool canonical(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

// The bytes waiting to be read on `fd`.
inline int pending_bytes(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

// Writes codes into a row of the screen from `column` on, in one attribute.
inline void put(TextScreen& screen, int row, int column, std::string_view codes,
                std::uint8_t attribute = 7) {
  for (char c : codes) screen.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

// Polls a condition that a real device makes true soon; false after the patience.
inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// A child process whose standard input and output are the slave side of a pseudo-terminal. The
// parent keeps the slave open too, so it can read the terminal's mode at any moment, and talks
// with the child through two pipes.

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
      run_child(body, up[1], down[0]);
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
  std::string message() const { return line_from_child(from_child_); }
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
  // The process group the terminal's input and signals go to, seen from the master's side.
  pid_t foreground_group() const { return tcgetpgrp(master_); }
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
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  int master_ = -1;           // the terminal's master side: what the child writes, keys typed
  int slave_ = -1;            // the child's terminal, kept open to read its mode
  std::string initial_mode_;  // the mode of the fresh terminal
  pid_t pid_ = -1;            // the child
  bool waited_ = false;       // its end has been collected
  int from_child_ = -1;       // the child's lines
  int to_child_ = -1;         // the "go" bytes
  std::thread reader_;        // reads the master side into output_ until the child has ended
  std::mutex mutex_;          // guards output_
  std::string output_;        // everything the child sent to the terminal
};

}  // namespace vaultless
