#pragma once
// The 8.3 names of one Windows directory's entries, as DOS shows them.

#include <string>
#include <vector>

#include "platform/common/short_names.h"

namespace vaultless {

// A name as FindFirstFileW lists it, in UTF-8.
struct ListedName {
  std::string name;       // cFileName
  std::string alternate;  // cAlternateFileName: the 8.3 alias Windows keeps; empty: none
};

// In code page 437, one for each listed name: the alias Windows keeps; without one, the name
// itself in capitals when it is an 8.3 name; otherwise the program's own alias, clear of the
// aliases Windows keeps. "" where no alias is left. `table` holds the directory's aliases from
// one listing to the next.
std::vector<std::string> dos_names(const std::vector<ListedName>& listed, ShortNameTable& table);

}  // namespace vaultless
