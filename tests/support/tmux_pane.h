#pragma once
// A detached tmux session whose one pane runs a command of the test's: what the pane shows, where
// its cursor stands, and keys typed into it. Each test's session starts its command its own way.

#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {

class TmuxPane {
 public:
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The pane's rows as the terminal shows them, every one of them.
  std::vector<std::string> rows() { return lines(tmux("capture-pane -p -t " + name_)); }
  // The same with tmux's SGR sequences where the colours change.
  std::vector<std::string> coloured_rows() { return lines(tmux("capture-pane -p -e -t " + name_)); }
  void send_key(const std::string& key) { tmux("send-keys -t " + name_ + " " + key); }
  // Where the terminal's cursor stands, row and column counted from 1.
  std::pair<int, int> cursor() {
    std::istringstream at(tmux("display -p -t " + name_ + " '#{cursor_y} #{cursor_x}'"));
    int row = -1;
    int column = -1;
    at >> row >> column;
    return {row + 1, column + 1};
  }
  // The last row showing anything but blanks, counted from 1; 0 when all are blank.
  int last_text_row() {
    const auto shown = rows();
    for (std::size_t row = shown.size(); row > 0; --row)
      if (shown[row - 1].find_first_not_of(' ') != std::string::npos) return static_cast<int>(row);
    return 0;
  }
  // Waits until some row holds the text; false after `seconds`.
  bool wait_for(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& row : rows())
        if (row.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Looks again until `condition` holds; false after `seconds`. A command that has ended may
  // still have bytes on their way to the pane, which tmux reads when it comes round to them.
  bool soon(const std::function<bool()>& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Types `key` every tenth of a second until some row holds the text; false after `seconds`.
  // For a wait that forgets the keys pressed before it starts, whose start nothing shows.
  bool type_until(const std::string& key, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      send_key(key);
      if (wait_for(text, 0.1)) return true;
    }
    return false;
  }

 protected:
  // A fresh name for a session of this process: a server being killed may still hold the last.
  explicit TmuxPane(const std::string& prefix)
      : name_(prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(count_++)) {
    require_program("tmux", "tmux");
  }
  ~TmuxPane() { tmux("kill-server 2>/dev/null"); }

  // A tmux command to this session's own server.
  std::string tmux(const std::string& arguments) const {
    return shell_output("tmux -L " + name_ + " " + arguments);
  }
  const std::string& name() const { return name_; }

 private:
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static inline int count_ = 0;  // sessions made by this process
  std::string name_;             // the tmux server socket and session name
};

}  // namespace vaultless
