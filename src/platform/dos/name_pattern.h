#pragma once
// DOS 8.3 names as 11 blank-padded capitals (name, then extension), and wildcard patterns in that
// form, as directory searches compare them.

#include <array>
#include <string_view>

#include "platform/common/byte_scan.h"

namespace vaultless {

using NameKey = std::array<char, 11>;  // 8 name + 3 extension characters, blank-padded, capitals

NameKey name_key(std::string_view name);        // a name or a pattern, wildcards kept as given
NameKey pattern_key(std::string_view pattern);  // "*" fills the rest of its part with "?"
bool name_matches(const NameKey& pattern, const NameKey& name);  // "?" matches any or a blank

// "." or "..". Inline: every entry of every listing is tested.
inline bool is_dot_entry(std::string_view name) {
  return !name.empty() && name.size() <= 2 && name[0] == '.' && name.back() == '.';
}

// A "*" or "?" anywhere: a name, a path or a key. Inline and eight bytes at a time: every path
// the walk looks up is tested.
inline bool has_wildcard(std::string_view text) {
  return holds_either_byte<'*', '?'>(text);
}

}  // namespace vaultless
