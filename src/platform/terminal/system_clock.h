#pragma once
// The BIOS tick count made from the local time of day: whole ticks of 65,536 / 1,193,180 s since
// local midnight, so it steps every 54.9 ms and starts again from 0 at midnight.

#include <cstdint>

#include "platform/devices.h"

namespace vaultless {

constexpr std::int64_t microseconds_per_day = 86'400'000'000;

std::uint32_t ticks_at(std::int64_t microseconds_since_midnight);
// Microseconds from this moment of the day to the next change of the tick count (at most one
// tick; the last tick of a day ends at midnight).
std::int64_t microseconds_to_next_tick(std::int64_t microseconds_since_midnight);
std::int64_t local_microseconds_since_midnight();  // from the real-time clock and the time zone

class SystemClock : public Clock {
 public:
  SystemClock();
  std::uint32_t ticks() override;
  void wait_for_tick() override;  // sleeps to the computed boundary, never spins
};

}  // namespace vaultless
