#pragma once
// The BIOS tick count made from Windows's local time of day (the count itself: bios_ticks.h).

#include <cstdint>

#include "platform/devices.h"

namespace vaultless {

// Microseconds since local midnight, from the system time and the time zone.
std::int64_t windows_microseconds_since_midnight();

class WindowsClock : public Clock {
 public:
  std::uint32_t ticks() override;
  void wait_for_tick() override;  // sleeps to the computed boundary, never spins
};

}  // namespace vaultless
