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

// The high bit of each byte of `x` that is zero, and no other bit.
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
// Texts of eight bytes or more end on their last eight bytes, which may test some twice.
template <typename WordTest, typename ByteTest>
bool any_byte(std::string_view text, WordTest test, ByteTest byte_test) {
  const std::size_t size = text.size();
  if (size < 8) {
    bool found = false;
    for (const char c : text) found |= byte_test(static_cast<std::uint8_t>(c));
    return found;
  }
  std::uint64_t seen = 0;
  std::uint64_t word = 0;
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    std::memcpy(&word, text.data() + at, 8);
    seen |= test(word);
  }
  std::memcpy(&word, text.data() + size - 8, 8);
  return (seen | test(word)) != 0;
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
