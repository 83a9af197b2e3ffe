#pragma once
// 8.3 aliases of host names (Linux names, and Windows names where the volume keeps no short
// names) by the long-name rule of the FAT file system, and the aliases of one directory:
// unique within it and kept for the whole run.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaultless {

// The alias a name starts from, before a "~N" tail.
struct BasisName {
  std::string primary;    // at most 8 codes of code page 437, in capitals
  std::string extension;  // at most 3 codes; empty: none
  bool exact = false;     // the host name is this 8.3 name byte for byte
  bool lossless = false;  // the alias gives the name back but for its case
};

BasisName basis_name(std::string_view linux_name);                    // the rule's first steps
std::string tailed_name(const BasisName& basis, std::uint32_t tail);  // tail 0: no "~N"

// The aliases of one directory, remembered from one listing to the next.
class ShortNameTable {
 public:
  // The aliases of the directory's names, given in byte order; "" where none is left.
  std::vector<std::string> assign(const std::vector<std::string_view>& names);

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tails_;  // name hash, its tail; by hash
};

}  // namespace vaultless
