#pragma once
// Key presses seen on the terminal of standard input without reading them, so that they stay
// for whoever reads next (the shell), and Ctrl+C as Ctrl+Break.

#include "platform/devices.h"
#include "platform/terminal/terminal_mode.h"

namespace vaultless {

class TerminalKeyboard : public Keyboard {
 public:
  // fd: a terminal to watch, or -1: no key is ever pressed, only Ctrl+C counts. wait_mode: the
  // mode of that terminal when nothing else takes it out of line mode (the screen goes into a
  // pipe), taken for the length of each timed wait only: in line mode a key counts only once
  // Enter ends its line, and a pager reading the pipe saves and later restores the mode it finds
  // when it starts, which must be the shell's. nullptr when the display takes the terminal.
  explicit TerminalKeyboard(int fd, TerminalMode* wait_mode = nullptr)
      : fd_(fd), wait_mode_(fd >= 0 ? wait_mode : nullptr) {}
  ~TerminalKeyboard() override;  // the terminal as found, should a wait not have ended
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;
  bool key_pressed() override;  // more bytes wait in the input queue than at the last clear
  void clear_key_pressed() override;
  bool break_requested() override;
  void clear_break_requested() override;
  void discard_pending_keys() override;
  void begin_wait() override;  // out of line mode, keys unechoed, until end_wait
  void end_wait() override;    // the mode found at begin_wait, typed keys kept

 private:
  int pending_bytes() const;  // typed and not yet read

  int fd_ = -1;                        // the terminal watched, -1 for none
  int bytes_at_clear_ = 0;             // pending_bytes() at the last clear
  TerminalMode* wait_mode_ = nullptr;  // taken during each wait, or nullptr
  bool waiting_ = false;               // wait_mode_ is taken
};

}  // namespace vaultless
