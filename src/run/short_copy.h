#pragma once
// Copying the short texts that the walk writes for every file and search result (names of 8.3
// and a little more) without a call of the library's copy: a text of 4 to 16 characters goes
// as two words that may overlap. Both words are read before either is written, so the source
// may lie in the destination's own store.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vaultless {

// `text` into `to`, which has room for it; `to` and `text` may overlap.
inline void copy_short(char* to, std::string_view text) {
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, text.data(), 8);
    std::memcpy(&last, text.data() + n - 8, 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + n - 8, &last, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, text.data(), 4);
    std::memcpy(&last, text.data() + n - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + n - 4, &last, 4);
  } else if (n > 0) {
    std::memmove(to, text.data(), n);
  }
}

}  // namespace vaultless
