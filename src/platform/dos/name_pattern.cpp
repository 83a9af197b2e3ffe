#include "platform/dos/name_pattern.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/common/code_page.h"

namespace vaultless {
namespace {

// Where a name or pattern splits into its 8-character and 3-character parts. A name with a
// leading full stop has none: its text is all extension-less name, as DOS never makes one.
struct NameParts {
  std::string_view base;       // before the full stop
  std::string_view extension;  // after it
};

NameParts split(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// DOS's capitals by code, looked up once for every character of every name compared.
const std::array<char, 256> capitals = [] {
  std::array<char, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code)
    table[code] = static_cast<char>(upper_case_code(static_cast<std::uint8_t>(code)));
  return table;
}();

char fold(char c) {
  return capitals[static_cast<std::uint8_t>(c)];
}

// Writes one part into its field; with `expand_star`, a "*" fills the rest of the field with
// "?" and ends the part. Over-long parts are cut, as DOS cuts them.
void place(std::string_view part, char* field, std::size_t width, bool expand_star) {
  std::size_t i = 0;
  for (; i < width && i < part.size(); ++i) {
    if (expand_star && part[i] == '*') {
      for (; i < width; ++i) field[i] = '?';
      return;
    }
    field[i] = fold(part[i]);
  }
}

NameKey make_key(std::string_view name, bool expand_star) {
  NameKey key;
  key.fill(' ');
  const auto parts = split(name);
  place(parts.base, key.data(), 8, expand_star);
  place(parts.extension, key.data() + 8, 3, expand_star);
  return key;
}

constexpr std::uint64_t blanks = 0x2020202020202020;  // a word of blanks

// The first `count` bytes of a word (at most 8), the rest blanks; the first byte is the low one.
std::uint64_t padded(std::uint64_t word, std::size_t count) {
  if (count >= 8) return word;
  const std::uint64_t kept = (std::uint64_t{1} << (8 * count)) - 1;
  return (word & kept) | (blanks & ~kept);
}

// A word of codes below 128 in capitals: 20h off each of its letters a-z, in one step.
std::uint64_t ascii_capitals(std::uint64_t word) {
  return word - (bytes_between(word, 'a' - 1, 'z' + 1) >> 2);
}

// The key a byte at a time, for any name.
NameKey key_by_bytes(std::string_view name) {
  NameKey key;
  key.fill(' ');
  const std::size_t size = name.size();
  if (size > 0 && name[0] == '.') {  // no extension: see split()
    for (std::size_t i = 0; i < 8 && i < size; ++i) key[i] = fold(name[i]);
    return key;
  }
  std::size_t at = 0;
  for (; at < size && name[at] != '.'; ++at)
    if (at < 8) key[at] = fold(name[at]);
  for (std::size_t i = 0; i < 3 && at + 1 + i < size; ++i) key[8 + i] = fold(name[at + 1 + i]);
  return key;
}

// The key of a name of `size` codes below 128 (at most 12), read as its first eight in `low` and
// the rest in `high`, zero after its end. Inlined twice, once with `high` known to be zero, as it
// is for a name of eight codes or fewer, whose steps on `high` then fall away.
[[gnu::always_inline]] inline NameKey key_of_codes(std::uint64_t low, std::uint64_t high,
                                                   std::size_t size) {
  low = ascii_capitals(low);
  high = ascii_capitals(high);
  // The first full stop: a zero byte of the words with full stops made zero.
  constexpr std::uint64_t stops = in_every_byte('.');
  const std::uint64_t low_stops = zero_bytes(low ^ stops);
  const std::uint64_t high_stops = zero_bytes(high ^ stops);
  const std::size_t dot = low_stops != 0 ? static_cast<std::size_t>(std::countr_zero(low_stops)) / 8
                          : high_stops != 0
                              ? 8 + static_cast<std::size_t>(std::countr_zero(high_stops)) / 8
                              : size;
  const std::uint64_t base = padded(low, dot < size ? dot : size);
  std::uint64_t extension = blanks;
  if (dot + 1 < size) {
    const std::size_t from = dot + 1;  // 1 to 11
    const std::uint64_t after =
        from < 8 ? (low >> (8 * from)) | (high << (64 - 8 * from)) : high >> (8 * (from - 8));
    extension = padded(after, size - from < 3 ? size - from : 3);
  }
  NameKey key;
  std::memcpy(key.data(), &base, 8);
  key[8] = static_cast<char>(extension);
  key[9] = static_cast<char>(extension >> 8);
  key[10] = static_cast<char>(extension >> 16);
  return key;
}

}  // namespace

// The key of every entry of every listing is made. A name of 4 to 12 codes below 128 that does
// not begin with a full stop, as nearly every name the walk looks up is, is read as two words
// (its first eight codes, and its last four placed after them), put in capitals and split at its
// first full stop a word at a time; any other name a byte at a time. Built in registers and
// returned as one word and three bytes: a key written a byte at a time in memory and read back as
// the two words it is returned in stalled every call on the stores.
NameKey name_key(std::string_view name) {
  const std::size_t size = name.size();
  if constexpr (std::endian::native != std::endian::little) return key_by_bytes(name);
  if (size < 4 || size > 12 || name[0] == '.') return key_by_bytes(name);
  std::uint32_t last_four = 0;
  std::memcpy(&last_four, name.data() + size - 4, 4);
  if (size <= 8) {
    std::uint64_t low = last_four;
    if (size == 8) {
      std::memcpy(&low, name.data(), 8);
    } else {
      std::uint32_t first_four = 0;
      std::memcpy(&first_four, name.data(), 4);
      low = first_four | (std::uint64_t{last_four} << (8 * (size - 4)));
    }
    if ((low & in_every_byte(0x80)) != 0) return key_by_bytes(name);
    return key_of_codes(low, 0, size);
  }
  std::uint64_t low = 0;
  std::memcpy(&low, name.data(), 8);
  // The last four end at `size`: those from byte 8 on are the high word's.
  const std::uint64_t high = std::uint64_t{last_four} >> (8 * (12 - size));
  if (((low | high) & in_every_byte(0x80)) != 0) return key_by_bytes(name);
  return key_of_codes(low, high, size);
}

NameKey pattern_key(std::string_view pattern) {
  return make_key(pattern, true);
}

bool name_matches(const NameKey& pattern, const NameKey& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

}  // namespace vaultless
