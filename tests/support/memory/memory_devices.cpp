/*
 * Records what a run does to its devices and lets no real time pass; the display stores its own
 * copy of each screen.
 */
#include "support/memory/memory_devices.h"

#include "platform/common/screen_as_text.h"

namespace vaultless {

void FakeClock::wait_for_tick() {
  ++now;
  ++waits;
  // The callback already sees the advanced count in now.
  if (on_tick) on_tick(now);
}

void FakeSpeaker::start_tone(double frequency_hz, double seconds) {
  tones.push_back({frequency_hz, seconds});
}

void MemoryDisplay::flush(const TextScreen& screen) {
  ++flushes;
  shown = screen;
}

void MemoryDisplay::finish(const TextScreen& screen) {
  finished = true;
  shown = screen;
}

std::string MemoryDisplay::text() const {
  return shown ? screen_as_text(*shown) : std::string();
}

}  // namespace vaultless
