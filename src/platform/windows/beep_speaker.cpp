/*
 * Plays each tone on a thread of its own and joins the previous one first, so one speaker never
 * sounds two at once.
 */
#include "platform/windows/beep_speaker.h"

#include <windows.h>

#include <cmath>

namespace vaultless {

void windows_beep(unsigned long frequency, unsigned long milliseconds) {
  Beep(frequency, milliseconds);
}

BeepSpeaker::~BeepSpeaker() {
  finish();
}

void BeepSpeaker::start_tone(double frequency_hz, double seconds) {
  // Assigning to a std::thread that is still joinable would terminate the process.
  finish();
  const auto frequency = static_cast<unsigned long>(std::lround(frequency_hz));
  const auto milliseconds = static_cast<unsigned long>(std::lround(seconds * 1000));
  sounding_ = std::thread([this, frequency, milliseconds] { tone_(frequency, milliseconds); });
}

void BeepSpeaker::finish() {
  if (sounding_.joinable()) sounding_.join();
}

}  // namespace vaultless
