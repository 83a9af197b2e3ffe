#include "platform/common/bios_ticks.h"

#include <algorithm>

namespace vaultless {
namespace {

constexpr std::int64_t timer_hz = 1'193'180;            // the interval timer's input clock
constexpr std::int64_t timer_counts_per_tick = 65'536;  // one BIOS tick
constexpr std::int64_t microseconds_per_second = 1'000'000;

}  // namespace

std::uint32_t ticks_at(std::int64_t microseconds_since_midnight) {
  // At most 86,400 s x 1,193,180: well inside 64 bits.
  return static_cast<std::uint32_t>(microseconds_since_midnight * timer_hz /
                                    (timer_counts_per_tick * microseconds_per_second));
}

std::int64_t microseconds_to_next_tick(std::int64_t microseconds_since_midnight) {
  const std::int64_t next = ticks_at(microseconds_since_midnight) + std::int64_t{1};
  const std::int64_t per_tick_scaled = timer_counts_per_tick * microseconds_per_second;
  // The first microsecond at which the count reaches `next`, rounded up.
  const std::int64_t boundary = (next * per_tick_scaled + timer_hz - 1) / timer_hz;
  return std::min(boundary, microseconds_per_day) - microseconds_since_midnight;
}

}  // namespace vaultless
