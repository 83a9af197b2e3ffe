#include "platform/terminal/system_clock.h"

#include <time.h>

#include <algorithm>

namespace vaultless {
namespace {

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
