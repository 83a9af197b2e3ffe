#include "platform/terminal/system_clock.h"

#include <time.h>

#include <algorithm>

namespace vaultless {
namespace {

constexpr std::int64_t timer_hz = 1'193'180;            // the interval timer's input clock
constexpr std::int64_t timer_counts_per_tick = 65'536;  // one BIOS tick
constexpr std::int64_t microseconds_per_second = 1'000'000;
// A sleep never longer than this, so that a clock set back or forward is noticed soon.
constexpr std::int64_t longest_sleep_microseconds = 60'000;

void sleep_microseconds(std::int64_t microseconds) {
  timespec duration{static_cast<time_t>(microseconds / microseconds_per_second),
                    static_cast<long>(microseconds % microseconds_per_second) * 1000};
  // A signal (Ctrl+C) cuts the sleep short; the caller looks at the clock again.
  clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, nullptr);
}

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

std::int64_t local_microseconds_since_midnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second (tm_sec 60) stays within the day.
  const std::int64_t seconds =
      local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  const std::int64_t microseconds = seconds * microseconds_per_second + now.tv_nsec / 1000;
  return std::clamp<std::int64_t>(microseconds, 0, microseconds_per_day - 1);
}

SystemClock::SystemClock() {
  tzset();
}

std::uint32_t SystemClock::ticks() {
  return ticks_at(local_microseconds_since_midnight());
}

void SystemClock::wait_for_tick() {
  std::int64_t now = local_microseconds_since_midnight();
  const std::uint32_t start = ticks_at(now);
  while (ticks_at(now) == start) {
    sleep_microseconds(std::min(microseconds_to_next_tick(now), longest_sleep_microseconds));
    now = local_microseconds_since_midnight();
  }
}

}  // namespace vaultless
