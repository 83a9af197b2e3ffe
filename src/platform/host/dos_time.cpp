#include "platform/host/dos_time.h"

namespace vaultless {

DosTimestamp dos_timestamp(std::time_t seconds) {
  constexpr DosTimestamp earliest{0, (1 << 5) | 1};
  constexpr DosTimestamp latest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return seconds < 0 ? earliest : latest;
  if (local.tm_year < 80) return earliest;
  if (local.tm_year > 207) return latest;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
  return DosTimestamp{
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2)),
      static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                 local.tm_mday)};
}

}  // namespace vaultless
