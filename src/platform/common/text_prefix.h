#pragma once
// How far two texts agree from their start, compared a block at a time: deep paths are compared
// with the path before them on every call, and a byte loop showed in the walk of a deep tree.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vaultless {

inline std::size_t common_prefix_length(std::string_view a, std::string_view b) {
  constexpr std::size_t block = 64;
  const std::size_t length = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + block <= length && std::memcmp(a.data() + at, b.data() + at, block) == 0) at += block;
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

}  // namespace vaultless
