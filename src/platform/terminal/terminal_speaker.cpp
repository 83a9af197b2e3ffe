#include "platform/terminal/terminal_speaker.h"

#include <cmath>
#include <thread>

namespace vaultless {

std::string bell_sequence(double frequency_hz, double seconds, bool linux_console) {
  if (!linux_console) return "\a";
  // The console sounds its bell with the pitch and length in force when BEL arrives, so the
  // defaults can be put back at once (ESC [ 10 ] and ESC [ 11 ] without a value).
  const long hz = std::lround(frequency_hz);
  const long milliseconds = std::lround(seconds * 1000);
  return "\x1b[10;" + std::to_string(hz) + "]\x1b[11;" + std::to_string(milliseconds) +
         "]\a\x1b[10]\x1b[11]";
}

void TerminalSpeaker::start_tone(double frequency_hz, double seconds) {
  output_.write(bell_sequence(frequency_hz, seconds, linux_console_));
  tone_end_ = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(seconds));
}

void TerminalSpeaker::finish() {
  std::this_thread::sleep_until(tone_end_);
}

}  // namespace vaultless
