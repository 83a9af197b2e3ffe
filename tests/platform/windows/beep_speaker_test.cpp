// The beep through Windows's Beep, which holds its caller for the tone's length.

#include "platform/windows/beep_speaker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "console/console.h"
#include "support/memory/memory_devices.h"

namespace vaultless {
namespace {

// A Beep that holds its caller until the test lets the tone end.
struct HeldTone {
  void sound(unsigned long frequency, unsigned long milliseconds) {
    std::unique_lock lock(mutex);
    calls.push_back({frequency, milliseconds});
    sounding = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
    sounding = false;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<unsigned long, unsigned long>> calls;  // frequency, milliseconds
  bool sounding = false;                                       // a call has not returned
  bool released = false;                                       // calls may return
};

TEST(BeepSpeaker, SoundsTheProgramsToneWhileTheRunGoesOn) {
  HeldTone held;
  BeepSpeaker speaker([&](unsigned long f, unsigned long ms) { held.sound(f, ms); });
  MemoryDevices memory;
  Devices devices = memory.devices();
  devices.speaker = &speaker;
  Console console(devices);

  // The beep returns after its 8 ticks although Beep still holds the tone.
  console.beep();
  EXPECT_EQ(memory.clock.waits, 8u);
  {
    std::unique_lock lock(held.mutex);
    held.changed.wait(lock, [&] { return !held.calls.empty(); });
    EXPECT_TRUE(held.sounding);
  }
  // 1,193,180 / 1492 Hz is 799.7 Hz; 144 x 2048 / 1,193,180 s is 247.2 ms.
  ASSERT_EQ(held.calls.size(), 1u);
  EXPECT_EQ(held.calls[0], (std::pair<unsigned long, unsigned long>{800, 247}));

  held.release();
  speaker.finish();
  std::lock_guard lock(held.mutex);
  EXPECT_FALSE(held.sounding);
}

}  // namespace
}  // namespace vaultless
