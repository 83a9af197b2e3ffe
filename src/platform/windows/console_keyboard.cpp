/*
 * Reports key presses and breaks without taking keys from the console's input. Keys are found by
 * counting the key-down events waiting in the buffer against the count at the last clear; breaks
 * arrive through a control handler that sets one flag shared by the whole process.
 */
#include "platform/windows/console_keyboard.h"

#include <atomic>
#include <vector>

namespace vaultless {
namespace {

std::atomic<bool> break_flag{false};  // set by the control handler's thread, cleared by the run

// Windows calls this on a separate thread, hence the atomic flag. TRUE keeps the default handler
// from ending the process; other events, such as closing the window, pass on with FALSE.
BOOL WINAPI on_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  break_flag.store(true);
  return TRUE;
}

bool is_console_input(HANDLE input) {
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or file, which sorts those out.
  return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
}

// Some consoles (Wine's) let a peek see typed keys only once one event has been read from the
// buffer: one harmless event is written and read back while the buffer is empty.
void open_for_peeking(HANDLE input) {
  DWORD waiting = 0;
  // With events already waiting, the read below could swallow a real key.
  if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting != 0) return;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  DWORD written = 0;
  if (!WriteConsoleInputW(input, &focus, 1, &written) || written != 1) return;
  INPUT_RECORD back{};
  DWORD read = 0;
  ReadConsoleInputW(input, &back, 1, &read);
}

}  // namespace

ConsoleBreak::ConsoleBreak() {
  SetConsoleCtrlHandler(on_control, TRUE);
}

ConsoleBreak::~ConsoleBreak() {
  SetConsoleCtrlHandler(on_control, FALSE);
}

bool console_break_signalled() {
  return break_flag.load();
}

void clear_console_break() {
  break_flag.store(false);
}

ConsoleKeyboard::ConsoleKeyboard(HANDLE input)
    : input_(is_console_input(input) ? input : INVALID_HANDLE_VALUE) {
  if (input_ != INVALID_HANDLE_VALUE) open_for_peeking(input_);
}

int ConsoleKeyboard::pending_key_downs() const {
  if (input_ == INVALID_HANDLE_VALUE) return 0;
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return 0;
  std::vector<INPUT_RECORD> events(waiting);
  DWORD seen = 0;
  if (!PeekConsoleInputW(input_, events.data(), waiting, &seen)) return 0;
  int key_downs = 0;
  // Key releases, mouse and focus events wait in the same buffer and must not count.
  for (DWORD i = 0; i < seen; ++i)
    if (events[i].EventType == KEY_EVENT && events[i].Event.KeyEvent.bKeyDown) ++key_downs;
  return key_downs;
}

bool ConsoleKeyboard::key_pressed() {
  return pending_key_downs() > key_downs_at_clear_;
}

void ConsoleKeyboard::clear_key_pressed() {
  // The keys stay in the buffer, so clearing only notes their number: with 2 waiting,
  // key_pressed() turns true at the third.
  key_downs_at_clear_ = pending_key_downs();
}

bool ConsoleKeyboard::break_requested() {
  return console_break_signalled();
}

void ConsoleKeyboard::clear_break_requested() {
  clear_console_break();
}

void ConsoleKeyboard::discard_pending_keys() {
  if (input_ != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input_);
  // The buffer is now empty; an old count of 3 would hide the next three presses.
  key_downs_at_clear_ = 0;
}

}  // namespace vaultless
