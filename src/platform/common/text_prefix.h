#pragma once
// How far two texts agree from their start, compared a block at a time: deep paths are compared
// with the path before them on every call, and a byte loop showed in the walk of a deep tree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vaultless {

inline std::size_t common_prefix_length(std::string_view a, std::string_view b) {
  const std::size_t length = std::min(a.size(), b.size());
  std::size_t at = 0;
  constexpr std::size_t block = 64;
  while (at + block <= length && std::memcmp(a.data() + at, b.data() + at, block) == 0) at += block;
  for (; at + 8 <= length; at += 8) {  // a word at a time, then the bytes of the word that differs
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) break;
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

}  // namespace vaultless
