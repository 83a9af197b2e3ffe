#pragma once
// The terminal while the program draws on it or watches it for keys: its mode taken and given
// back, also from a signal handler, so that the shell finds its terminal as it left it however
// the run ends.

#include <string>

namespace vaultless {

// What the program does with the terminal it takes: draws the screen on it from the first clear
// to the end, or only watches it for key presses during a timed wait while the screen goes into
// a pipe (nothing is ever written to it then, and one already out of line mode is left alone).
enum class TerminalUse { drawing, keys_only };

// There is one terminal per process, so the saved mode is the process's: a signal handler must
// find it without an object.
class TerminalMode {
 public:
  explicit TerminalMode(int fd, TerminalUse use = TerminalUse::drawing) : fd_(fd), use_(use) {}

  // Keys no longer echo and count as soon as typed (no line editing); Ctrl+C still signals.
  void take();
  // The last row the terminal shows text in after a draw (0: none), which the cursor is handed
  // back below.
  void note_last_row(int row);
  void give_back();  // the mode found at take(), typed keys kept

  // Async-signal-safe: reset sequences to a terminal drawn on, then the saved mode; nothing
  // when the shell has the terminal (stopped, or in the background).
  static void give_back_from_signal();
  // Async-signal-safe, for Ctrl+Z: gives the terminal back, stops the process, and once it
  // goes on does what continue_from_signal does.
  static void suspend_from_signal();
  // Async-signal-safe, for SIGCONT: in the foreground takes the terminal again and asks for a
  // repaint; in the background leaves it to the shell and keeps quiet.
  static void continue_from_signal();
  // For the last screen of a run that is in the background: stops the process, as the shell
  // expects of a job that wants its terminal, until it is brought to the foreground. Returns at
  // once in the foreground, or where no stop can come.
  static void wait_for_foreground();
  // False once a signal handler gave the terminal drawn on back, and while the shell has it.
  static bool drawing_allowed();
  static bool take_repaint_request();  // true once after the terminal came back to the program

  // Default colours, autowrap on, the cursor shown at the start of the row below `last_row`
  // (the terminal's rows move up when that is its bottom row), or at the top left for 0.
  static std::string hand_back_sequence(int last_row);

 private:
  int fd_ = -1;                             // the terminal drawn on or watched
  TerminalUse use_ = TerminalUse::drawing;  // whether anything is drawn on it
};

}  // namespace vaultless
