#include "platform/dos/name_pattern.h"

#include <algorithm>
#include <cstdint>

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

}  // namespace

// The key of every entry of every listing is made: one pass over the name, no search for its
// full stop apart and no test for a star.
NameKey name_key(std::string_view name) {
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

NameKey pattern_key(std::string_view pattern) {
  return make_key(pattern, true);
}

bool name_matches(const NameKey& pattern, const NameKey& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

}  // namespace vaultless
