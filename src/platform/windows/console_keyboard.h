#pragma once
// Key presses seen in the console's input buffer without reading them (PeekConsoleInputW), so
// that they stay for whoever reads next, and Ctrl+C and Ctrl+Break through the console's control
// handler.
//
// Order of calls: one ConsoleBreak for the run (installs the handler); a ConsoleKeyboard on the
// console's input, whose flags the console reads and clears.

#include <windows.h>

#include "platform/devices.h"

namespace vaultless {

// Ctrl+C and Ctrl+Break set the break flag instead of ending the process, while it lives.
class ConsoleBreak {
 public:
  ConsoleBreak();
  ~ConsoleBreak();
  ConsoleBreak(const ConsoleBreak&) = delete;
  ConsoleBreak& operator=(const ConsoleBreak&) = delete;
};

bool console_break_signalled();  // Ctrl+C or Ctrl+Break came since the last clear
void clear_console_break();

class ConsoleKeyboard : public Keyboard {
 public:
  // input: the console's input buffer, or a handle that is none (a pipe, a file): then no key is
  // ever pressed, only Ctrl+C and Ctrl+Break count.
  explicit ConsoleKeyboard(HANDLE input);
  bool key_pressed() override;  // more key-down events wait than at the last clear
  void clear_key_pressed() override;
  bool break_requested() override;
  void clear_break_requested() override;
  void discard_pending_keys() override;

 private:
  int pending_key_downs() const;  // key-down events typed and not yet read

  HANDLE input_ = INVALID_HANDLE_VALUE;  // the console's input buffer; INVALID_HANDLE_VALUE: none
  int key_downs_at_clear_ = 0;           // pending_key_downs() at the last clear
};

}  // namespace vaultless
