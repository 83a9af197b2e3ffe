#include "platform/terminal/terminal_mode.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "platform/terminal/vt_sequences.h"

namespace vaultless {
namespace {

// The taken terminal, shared with the signal handlers. Written by the main thread and by the
// handlers of Ctrl+Z and SIGCONT, which run on it; the flags are published after the mode they
// guard.
struct TakenTerminal {
  std::atomic<int> fd{-1};              // terminal drawn on or watched; -1 while none is taken
  std::atomic<bool> drawn_on{true};     // the reset sequences go to it when it is given back
  std::atomic<bool> mode_saved{false};  // saved_mode is to be put back
  termios saved_mode{};                 // the terminal's mode before the program first had it
  termios drawing_mode{};               // the mode the program sets while it has the terminal
  std::atomic<int> last_row{0};         // the last row showing text after the last draw
  std::atomic<bool> signalled{false};   // a signal handler has given the terminal back
  // Stopped, or in the background: the terminal is the shell's, and nothing is drawn on it.
  std::atomic<bool> suspended{false};
  std::atomic<bool> repaint{false};  // the terminal was used by others and must be redrawn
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

namespace {

// Whether another process group has the terminal: a job in the background, or one the shell
// took the terminal back from when it was stopped. Async-signal-safe.
bool in_background(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group > 0 && group != getpgrp();
}

// Async-signal-safe: the program's mode on a terminal whose foreground job it is, the shell's
// mode saved first; the mode of a terminal that is not the program's own (no job control) is
// left alone.
void take_mode(int fd) {
  if (tcgetpgrp(fd) != getpgrp()) return;
  termios mode{};
  if (!taken.mode_saved.load() && tcgetattr(fd, &mode) == 0) {
    // A terminal only watched for keys that is out of line mode already (a pager reading the
    // program's output has it) shows each key as typed: it is left as it is, in that program's
    // mode, which that program will give back.
    if (!taken.drawn_on.load() && (mode.c_lflag & ICANON) == 0) return;
    taken.saved_mode = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl+C must not throw away output already sent, nor keys the console will discard itself.
    mode.c_lflag |= NOFLSH;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    taken.drawing_mode = mode;
    taken.mode_saved.store(true);
  }
  if (taken.mode_saved.load()) tcsetattr(fd, TCSANOW, &taken.drawing_mode);
}

// Whether SIGTTOU cannot stop this process, so that waiting for the foreground would spin.
bool stop_for_terminal_blocked() {
  struct sigaction action {};
  sigset_t blocked;
  sigemptyset(&blocked);
  if (sigaction(SIGTTOU, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return true;
  return pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTTOU);
}

}  // namespace

void TerminalMode::take() {
  taken.signalled.store(false);
  taken.drawn_on.store(use_ == TerminalUse::drawing);
  taken.mode_saved.store(false);
  // A job started in the background leaves the terminal to its shell until it is brought to
  // the foreground (SIGCONT): nothing is drawn, the mode is not changed.
  const bool background = in_background(fd_);
  taken.suspended.store(background);
  if (!background) take_mode(fd_);
  taken.fd.store(fd_);
}

void TerminalMode::note_last_row(int row) {
  taken.last_row.store(row);
}

void TerminalMode::give_back() {
  const int fd = taken.fd.exchange(-1);
  if (fd < 0) return;
  // In the background the shell has the terminal in its own mode, and a change of it would
  // stop the process (SIGTTOU). TCSANOW, not TCSAFLUSH: keys typed during the run stay for
  // the shell.
  if (taken.mode_saved.exchange(false) && !taken.suspended.load() && !in_background(fd))
    tcsetattr(fd, TCSANOW, &taken.saved_mode);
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
  // Stopped or in the background, the terminal is the shell's already, in the shell's mode.
  if (taken.suspended.load() || in_background(fd)) return;
  if (taken.drawn_on.load()) hand_back_from_signal(fd);
  if (taken.mode_saved.exchange(false)) tcsetattr(fd, TCSANOW, &taken.saved_mode);
}

void TerminalMode::suspend_from_signal() {
  const int fd = taken.fd.load();
  if (fd >= 0 && !taken.suspended.exchange(true) && !in_background(fd)) {
    if (taken.drawn_on.load()) hand_back_from_signal(fd);
    if (taken.mode_saved.load()) tcsetattr(fd, TCSANOW, &taken.saved_mode);
  }
  raise(SIGSTOP);
  continue_from_signal();
}

void TerminalMode::continue_from_signal() {
  const int fd = taken.fd.load();
  if (fd < 0 || taken.signalled.load()) return;
  // Continued in the background (the shell's bg, or kill -CONT after the shell took the
  // terminal back): quiet until the shell brings the job to the foreground, with SIGCONT again.
  if (in_background(fd)) {
    taken.suspended.store(true);
    return;
  }
  // In the foreground the terminal is the program's again, but others may have drawn on it and
  // set their mode (a stop that no handler saw: kill -STOP).
  take_mode(fd);
  taken.suspended.store(false);
  taken.repaint.store(true);
}

void TerminalMode::wait_for_foreground() {
  const int fd = taken.fd.load();
  if (fd < 0) return;
  // SIGCONT is held back while this thread takes the terminal itself, so that its handler never
  // runs in the middle of the same work.
  sigset_t continuing;
  sigemptyset(&continuing);
  sigaddset(&continuing, SIGCONT);
  while (taken.suspended.load() && !taken.signalled.load()) {
    if (!in_background(fd)) {
      sigset_t before;
      pthread_sigmask(SIG_BLOCK, &continuing, &before);
      continue_from_signal();
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return;
    }
    // As for any job that wants its terminal, a call that needs the foreground stops the job
    // (SIGTTOU) until the shell's fg continues it; the handler of SIGCONT then takes the
    // terminal. No stop can come when SIGTTOU is ignored, nor for an orphaned job (EIO): the
    // last screen is then not shown.
    if (stop_for_terminal_blocked()) return;
    if (tcdrain(fd) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (in_background(fd)) return;  // not stopped after all
  }
}

bool TerminalMode::drawing_allowed() {
  // A terminal only watched for keys is never drawn on: the output goes elsewhere.
  if (!taken.drawn_on.load()) return true;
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
