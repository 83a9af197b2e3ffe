#pragma once
// The beep through Windows's Beep, which holds its caller for the tone's length: it sounds on a
// thread of its own while the run goes on.

#include <functional>
#include <thread>

#include "platform/devices.h"

namespace vaultless {

// Sounds a tone: frequency in hertz, length in milliseconds, returning when it has ended.
using ToneFunction = std::function<void(unsigned long frequency, unsigned long milliseconds)>;

// Windows's own Beep.
void windows_beep(unsigned long frequency, unsigned long milliseconds);

class BeepSpeaker : public Speaker {
 public:
  explicit BeepSpeaker(ToneFunction tone = windows_beep) : tone_(std::move(tone)) {}
  ~BeepSpeaker() override;  // waits for a sounding tone
  BeepSpeaker(const BeepSpeaker&) = delete;
  BeepSpeaker& operator=(const BeepSpeaker&) = delete;

  // The frequency and length rounded to whole hertz and milliseconds; a tone still sounding
  // ends first.
  void start_tone(double frequency_hz, double seconds) override;
  void finish() override;  // returns once the last tone has ended

 private:
  ToneFunction tone_;     // what sounds the tone
  std::thread sounding_;  // the last tone's thread
};

}  // namespace vaultless
