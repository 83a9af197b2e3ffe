#pragma once
// A Linux modification time as the packed time and date of a DOS directory entry.

#include <cstdint>
#include <ctime>

namespace vaultless {

// The two packed words of a directory entry.
struct DosTimestamp {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Local time, held within 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
DosTimestamp dos_timestamp(std::time_t seconds);

}  // namespace vaultless
