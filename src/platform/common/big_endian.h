#pragma once
// Big-endian fields of the disk containers' headers (VHD, qcow), which their formats took from
// the machines they were made on; the DOS records are little-endian (little_endian.h).

#include <cstdint>

namespace vaultless {

// The field of `bytes` bytes (at most 8) at p.
constexpr std::uint64_t read_be(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace vaultless
