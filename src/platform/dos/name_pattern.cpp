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

NameKey name_key(std::string_view name) {
  return make_key(name, false);
}

NameKey pattern_key(std::string_view pattern) {
  return make_key(pattern, true);
}

bool has_wildcard(std::string_view text) {
  // Two searches for one character each: find_first_of searches the two characters for each
  // character of the text, and every path of a walk is checked.
  return text.find('*') != std::string_view::npos || text.find('?') != std::string_view::npos;
}

bool name_matches(const NameKey& pattern, const NameKey& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

bool is_dot_entry(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace vaultless
