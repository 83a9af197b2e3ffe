#pragma once
// Key presses seen on the terminal of standard input without reading them, so that they stay
// for whoever reads next (the shell), and Ctrl+C as Ctrl+Break.

#include "platform/devices.h"

namespace vaultless {

class TerminalKeyboard : public Keyboard {
 public:
  // fd: a terminal to watch, or -1: no key is ever pressed, only Ctrl+C counts.
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  bool key_pressed() override;  // more bytes wait in the input queue than at the last clear
  void clear_key_pressed() override;
  bool break_requested() override;
  void clear_break_requested() override;
  void discard_pending_keys() override;

 private:
  int pending_bytes() const;  // typed and not yet read

  int fd_ = -1;             // the terminal watched, -1 for none
  int bytes_at_clear_ = 0;  // pending_bytes() at the last clear
};

}  // namespace vaultless
