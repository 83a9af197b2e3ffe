#include "platform/terminal/terminal_speaker.h"

#include <thread>

namespace vaultless {

namespace {

// The whole number nearest a pitch or a length, ties away from zero, as std::lround gives it,
// worked out here so that the program is not linked with the maths library; both are far
// inside the range of a long.
long nearest_long(double x) {
  const auto whole = static_cast<long>(x);             // toward zero
  const double rest = x - static_cast<double>(whole);  // exact
  return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

}  // namespace

std::string bell_sequence(double frequency_hz, double seconds, bool linux_console) {
  if (!linux_console) return "\a";
  // The console sounds its bell with the pitch and length in force when BEL arrives, so the
  // defaults can be put back at once (ESC [ 10 ] and ESC [ 11 ] without a value).
  const long hz = nearest_long(frequency_hz);
  const long milliseconds = nearest_long(seconds * 1000);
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
