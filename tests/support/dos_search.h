#pragma once
// The names a DOS directory search yields, for the tests of any drive the DOS services serve.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace vaultless {

// Every name a search yields, from search_first to the empty name.
inline std::vector<std::string> all_names(DosServices& dos, std::string_view mask,
                                          std::uint16_t attribute_mask) {
  std::vector<std::string> names;
  for (auto n = dos.search_first(mask, attribute_mask); !n.empty(); n = dos.search_next())
    names.emplace_back(n);
  return names;
}

}  // namespace vaultless
