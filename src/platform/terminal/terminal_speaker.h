#pragma once
// The beep on a terminal: its bell, with the pitch and length set first on the Linux console,
// which can sound a tone of its own.

#include <chrono>
#include <string>

#include "platform/devices.h"
#include "platform/terminal/terminal_output.h"

namespace vaultless {

// The bytes that ring the bell; on the Linux console they set its tone and put the default back.
std::string bell_sequence(double frequency_hz, double seconds, bool linux_console);

class TerminalSpeaker : public Speaker {
 public:
  TerminalSpeaker(TerminalOutput& output, bool linux_console)
      : output_(output), linux_console_(linux_console) {}
  void start_tone(double frequency_hz, double seconds) override;
  void finish() override;  // sleeps until the last tone's length has passed

 private:
  TerminalOutput& output_;                            // the terminal
  bool linux_console_ = false;                        // TERM says the Linux console
  std::chrono::steady_clock::time_point tone_end_{};  // when the last tone stops sounding
};

// A pipe has no bell.
class SilentSpeaker : public Speaker {
 public:
  void start_tone(double, double) override {}
  void finish() override {}
};

}  // namespace vaultless
