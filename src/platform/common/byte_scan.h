#pragma once
// Whether a text holds a byte of some kind, tested eight bytes at a time: the walk tests every
// path it handles for control characters and every name it looks up for wildcards, and a loop
// of one byte a step (or a library search for each character sought) showed in its time.
// The word tests are exact, not likely: no carry or borrow crosses from one byte to the next.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vaultless {

// The byte `b` in each of a word's eight bytes.
constexpr std::uint64_t in_every_byte(std::uint8_t b) {
  return 0x0101010101010101ULL * b;
}

// The high bit of each byte of `x` that is zero; a byte of 1 just above a zero byte (toward the
// word's high end) is marked too, the borrow running through it. So whether any byte is zero,
// and which is the lowest, are exact; the other marks above the lowest may be false.
constexpr std::uint64_t zero_bytes(std::uint64_t x) {
  return (x - in_every_byte(1)) & ~x & in_every_byte(0x80);
}

// The high bit of each byte of `x` above `low` and below `high` (low <= 127, high <= 128).
constexpr std::uint64_t bytes_between(std::uint64_t x, std::uint8_t low, std::uint8_t high) {
  const std::uint64_t seven_bits = x & in_every_byte(0x7F);
  return (in_every_byte(static_cast<std::uint8_t>(127 + high)) - seven_bits) & ~x &
         (seven_bits + in_every_byte(static_cast<std::uint8_t>(127 - low))) & in_every_byte(0x80);
}

// Whether `test` (a word's bytes to a nonzero word where one is sought) finds one in `text`.
// A text of eight bytes or more is read as its first and last eight bytes and the words between,
// one of four to seven bytes as its first and last four, which may test some bytes twice: the
// walk's names are mostly eight to sixteen bytes, two loads and no loop.
template <typename WordTest, typename ByteTest>
bool any_byte(std::string_view text, WordTest test, ByteTest byte_test) {
  const std::size_t size = text.size();
  const char* const data = text.data();
  if (size >= 8) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, data, 8);
    std::memcpy(&last, data + size - 8, 8);
    std::uint64_t seen = test(first) | test(last);
    for (std::size_t at = 8; at + 8 < size; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + at, 8);
      seen |= test(word);
    }
    return seen != 0;
  }
  if (size >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + size - 4, 4);
    return test(std::uint64_t{first} | std::uint64_t{last} << 32) != 0;
  }
  bool found = false;
  for (std::size_t at = 0; at < size; ++at) found |= byte_test(static_cast<std::uint8_t>(data[at]));
  return found;
}

// A byte with a code from `low` + 1 to `high` - 1 (low <= 127, high <= 128). The bytes sought
// are template arguments, so that their words are constants.
template <std::uint8_t low, std::uint8_t high>
bool holds_byte_between(std::string_view text) {
  return any_byte(
      text, [](std::uint64_t w) { return bytes_between(w, low, high); },
      [](std::uint8_t c) { return c > low && c < high; });
}

// The byte `a` or the byte `b`.
template <char a, char b>
bool holds_either_byte(std::string_view text) {
  constexpr std::uint64_t all_a = in_every_byte(static_cast<std::uint8_t>(a));
  constexpr std::uint64_t all_b = in_every_byte(static_cast<std::uint8_t>(b));
  return any_byte(
      text, [](std::uint64_t w) { return zero_bytes(w ^ all_a) | zero_bytes(w ^ all_b); },
      [](std::uint8_t c) {
        return c == static_cast<std::uint8_t>(a) || c == static_cast<std::uint8_t>(b);
      });
}

// The byte `c`.
template <char c>
bool holds_byte(std::string_view text) {
  constexpr std::uint64_t all_c = in_every_byte(static_cast<std::uint8_t>(c));
  return any_byte(
      text, [](std::uint64_t w) { return zero_bytes(w ^ all_c); },
      [](std::uint8_t b) { return b == static_cast<std::uint8_t>(c); });
}

}  // namespace vaultless
