#pragma once
// How far two texts agree from their start, and whether they are equal, compared a block or a
// word at a time: deep paths are compared with the path before them on every call, and a byte
// loop showed in the walk of a deep tree, the call of a library compare in that of a wide one.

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

// Whether two texts are the same, a word at a time and without a call: the walk compares each
// path with the directory of the one before and each name with the entry it probably is, short
// texts for the most part. Texts of eight bytes or more end on their last eight bytes.
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t length = a.size();
  if (length != b.size()) return false;
  if (length < 8) {
    for (std::size_t at = 0; at < length; ++at)
      if (a[at] != b[at]) return false;
    return true;
  }
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  for (std::size_t at = 0; at + 8 < length; at += 8) {
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a.data() + length - 8, 8);
  std::memcpy(&y, b.data() + length - 8, 8);
  return x == y;
}

}  // namespace vaultless
