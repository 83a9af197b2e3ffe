#pragma once
// The BIOS tick count as a function of the time of day: whole ticks of 65,536 / 1,193,180 s since
// local midnight, so it steps every 54.9 ms and starts again from 0 at midnight. Each platform's
// clock reads its own time of day and counts with these.

#include <cstdint>

namespace vaultless {

constexpr std::int64_t microseconds_per_day = 86'400'000'000;

std::uint32_t ticks_at(std::int64_t microseconds_since_midnight);
// Microseconds from this moment of the day to the next change of the tick count (at most one
// tick; the last tick of a day ends at midnight).
std::int64_t microseconds_to_next_tick(std::int64_t microseconds_since_midnight);

}  // namespace vaultless
