/*
 * Detects a key by comparing the number of unread input bytes with the number at the last clear;
 * only an explicit discard removes any.
 */
#include "platform/terminal/terminal_keyboard.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "platform/terminal/signals.h"

namespace vaultless {

TerminalKeyboard::~TerminalKeyboard() {
  end_wait();
}

void TerminalKeyboard::begin_wait() {
  // A second take() would drop the mode saved by the first, leaving end_wait nothing to restore.
  if (wait_mode_ == nullptr || waiting_) return;
  wait_mode_->take();
  waiting_ = true;
}

void TerminalKeyboard::end_wait() {
  if (!waiting_) return;
  wait_mode_->give_back();
  waiting_ = false;
}

int TerminalKeyboard::pending_bytes() const {
  int count = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0) return 0;
  return count;
}

bool TerminalKeyboard::key_pressed() {
  return pending_bytes() > bytes_at_clear_;
}

void TerminalKeyboard::clear_key_pressed() {
  bytes_at_clear_ = pending_bytes();
}

bool TerminalKeyboard::break_requested() {
  return break_signalled();
}

void TerminalKeyboard::clear_break_requested() {
  clear_break_signal();
}

void TerminalKeyboard::discard_pending_keys() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  // The queue is empty now: an old count of 3 would hide the next three bytes typed.
  bytes_at_clear_ = 0;
}

}  // namespace vaultless
