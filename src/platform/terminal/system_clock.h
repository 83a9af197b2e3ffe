#pragma once
// The BIOS tick count made from Linux's local time of day (the count itself: bios_ticks.h).

#include <cstdint>

#include "platform/common/bios_ticks.h"
#include "platform/devices.h"

namespace vaultless {

std::int64_t local_microseconds_since_midnight();  // from the real-time clock and the time zone

class SystemClock : public Clock {
 public:
  SystemClock();
  std::uint32_t ticks() override;
  void wait_for_tick() override;  // sleeps to the computed boundary, never spins
};

}  // namespace vaultless
