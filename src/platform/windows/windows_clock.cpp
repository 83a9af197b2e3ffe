#include "platform/windows/windows_clock.h"

#include <windows.h>

#include <algorithm>

#include "platform/common/bios_ticks.h"

namespace vaultless {
namespace {

// A sleep never longer than this, so that a clock set back or forward is noticed soon.
constexpr std::int64_t longest_sleep_microseconds = 60'000;

}  // namespace

std::int64_t windows_microseconds_since_midnight() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  FILETIME local{};
  FileTimeToLocalFileTime(&now, &local);
  // Units of 100 ns since 1601-01-01 00:00 local time; every day since then had 86,400 s.
  const std::uint64_t units = (std::uint64_t{local.dwHighDateTime} << 32) | local.dwLowDateTime;
  return static_cast<std::int64_t>(units / 10 % static_cast<std::uint64_t>(microseconds_per_day));
}

std::uint32_t WindowsClock::ticks() {
  return ticks_at(windows_microseconds_since_midnight());
}

void WindowsClock::wait_for_tick() {
  std::int64_t now = windows_microseconds_since_midnight();
  const std::uint32_t start = ticks_at(now);
  while (ticks_at(now) == start) {
    const std::int64_t wait = std::min(microseconds_to_next_tick(now), longest_sleep_microseconds);
    // Sleep takes whole milliseconds; rounding up never wakes before the boundary.
    Sleep(static_cast<DWORD>((wait + 999) / 1000));
    now = windows_microseconds_since_midnight();
  }
}

}  // namespace vaultless
