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

// `text`, of sizeof(Word) to 2 * sizeof(Word) characters, into `to` as its first and its last
// word, which may overlap; both are read before either is written.
template <typename Word>
inline void copy_two_words(char* to, std::string_view text) {
  constexpr std::size_t width = sizeof(Word);
  const std::size_t n = text.size();
  Word first = 0;
  Word last = 0;
  std::memcpy(&first, text.data(), width);
  std::memcpy(&last, text.data() + n - width, width);
  std::memcpy(to, &first, width);
  std::memcpy(to + n - width, &last, width);
}

// `text` into `to`, which has room for it; `to` and `text` may overlap.
inline void copy_short(char* to, std::string_view text) {
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16)
    copy_two_words<std::uint64_t>(to, text);
  else if (n >= 4 && n < 8)
    copy_two_words<std::uint32_t>(to, text);
  else if (n > 0)
    std::memmove(to, text.data(), n);
}

}  // namespace vaultless
