#include "platform/terminal/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "platform/terminal/vt_sequences.h"

namespace vaultless {
namespace {

// The taken terminal, shared with the signal handlers. Written only by the main thread; the
// flags are published after the mode they guard.
struct TakenTerminal {
  std::atomic<int> fd{-1};              // terminal drawn on; -1 while none is taken
  std::atomic<bool> drawn_on{true};     // the reset sequences go to it when it is given back
  std::atomic<bool> mode_saved{false};  // saved_mode is to be put back
  termios saved_mode{};                 // the terminal's mode before take()
  termios drawing_mode{};               // the mode take() set
  std::atomic<int> last_row{0};         // the last row showing text after the last draw
  std::atomic<bool> signalled{false};   // a signal handler has given the terminal back
  std::atomic<bool> suspended{false};   // given back for a stop; drawing waits
  std::atomic<bool> repaint{false};     // the terminal was used by others and must be redrawn
};
TakenTerminal taken;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers need lock-free flags");

// Appends without allocating, for the signal handler; returns the new length.
std::size_t append(char* buffer, std::size_t length, std::string_view text) {
  for (char c : text) buffer[length++] = c;
  return length;
}

std::size_t append_number(char* buffer, std::size_t length, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 12);
  while (count > 0) buffer[length++] = digits[--count];
  return length;
}

constexpr std::size_t hand_back_capacity = 64;

// Fills buffer, which holds hand_back_capacity bytes; returns the length.
std::size_t hand_back_bytes(char* buffer, int last_row) {
  std::size_t length = 0;
  length = append(buffer, length, vt::default_colours);
  length = append(buffer, length, vt::autowrap_on);
  length = append(buffer, length, "\x1b[");
  length = append_number(buffer, length, last_row < 1 ? 1 : last_row);
  length = append(buffer, length, ";1H");
  // Down by an index, not a cursor move, so that from the bottom row the rows move up: the
  // shell's prompt never lands on the program's text.
  if (last_row >= 1) length = append(buffer, length, vt::index);
  length = append(buffer, length, vt::show_cursor);
  return length;
}

}  // namespace

void TerminalMode::take() {
  taken.signalled.store(false);
  taken.drawn_on.store(use_ == TerminalUse::drawing);
  // A background job must not change the mode of the terminal its shell is reading from.
  termios mode{};
  if (tcgetpgrp(fd_) == getpgrp() && tcgetattr(fd_, &mode) == 0) {
    taken.saved_mode = mode;
    taken.mode_saved.store(true);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl+C must not throw away output already sent, nor keys the console will discard itself.
    mode.c_lflag |= NOFLSH;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    taken.drawing_mode = mode;
    tcsetattr(fd_, TCSANOW, &mode);
  }
  taken.fd.store(fd_);
}

void TerminalMode::note_last_row(int row) {
  taken.last_row.store(row);
}

void TerminalMode::give_back() {
  if (taken.fd.load() < 0) return;
  // TCSANOW, not TCSAFLUSH: keys typed during the run stay for the shell.
  if (taken.mode_saved.exchange(false)) tcsetattr(fd_, TCSANOW, &taken.saved_mode);
  taken.fd.store(-1);
}

namespace {

void write_from_signal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The reset sequences, after a cancel for a sequence that the interrupted draw may have cut off.
void hand_back_from_signal(int fd) {
  char buffer[hand_back_capacity + 1];
  buffer[0] = vt::cancel[0];
  const std::size_t length = 1 + hand_back_bytes(buffer + 1, taken.last_row.load());
  write_from_signal(fd, std::string_view(buffer, length));
}

}  // namespace

void TerminalMode::give_back_from_signal() {
  const int fd = taken.fd.exchange(-1);
  if (fd < 0) return;
  taken.signalled.store(true);
  if (taken.drawn_on.load()) hand_back_from_signal(fd);
  if (taken.mode_saved.exchange(false)) tcsetattr(fd, TCSANOW, &taken.saved_mode);
}

void TerminalMode::suspend_from_signal() {
  const int fd = taken.fd.load();
  if (fd >= 0) {
    taken.suspended.store(true);
    if (taken.drawn_on.load()) hand_back_from_signal(fd);
    if (taken.mode_saved.load()) tcsetattr(fd, TCSANOW, &taken.saved_mode);
  }
  raise(SIGSTOP);
  if (fd < 0 || taken.fd.load() != fd) return;
  // Continued: in the foreground the terminal is ours again; in the background it is the shell's.
  if (taken.mode_saved.load() && tcgetpgrp(fd) == getpgrp())
    tcsetattr(fd, TCSANOW, &taken.drawing_mode);
  taken.suspended.store(false);
  taken.repaint.store(true);
}

bool TerminalMode::drawing_allowed() {
  return !taken.signalled.load() && !taken.suspended.load();
}

bool TerminalMode::take_repaint_request() {
  return taken.repaint.exchange(false);
}

std::string TerminalMode::hand_back_sequence(int last_row) {
  char buffer[hand_back_capacity];
  return std::string(buffer, hand_back_bytes(buffer, last_row));
}

}  // namespace vaultless
