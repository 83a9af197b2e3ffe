/*
 * Assembles and splits integers byte by byte with shifts, the wider widths built on the 16-bit
 * pair, so neither host byte order nor alignment of p matters; the caller ensures the bytes exist.
 */
#pragma once
// Little-endian fields of on-disk and in-memory DOS records.

#include <cstdint>

namespace vaultless {

constexpr std::uint16_t read_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t read_le32(const std::uint8_t* p) {
  // Widened before the shift: a promoted 16-bit half of 0x8000 or more would not fit a 32-bit int.
  // Bytes 78 56 34 12 give 0x12345678.
  return read_le16(p) | (static_cast<std::uint32_t>(read_le16(p + 2)) << 16);
}

constexpr std::uint64_t read_le64(const std::uint8_t* p) {
  return read_le32(p) | (static_cast<std::uint64_t>(read_le32(p + 4)) << 32);
}

constexpr void write_le16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void write_le32(std::uint8_t* p, std::uint32_t value) {
  write_le16(p, static_cast<std::uint16_t>(value));
  write_le16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace vaultless
