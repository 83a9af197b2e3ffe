#include "platform/windows/dos_names.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "platform/common/code_page.h"

namespace vaultless {

std::vector<std::string> dos_names(const std::vector<ListedName>& listed, ShortNameTable& table) {
  // The aliases Windows keeps go into the table as the 8.3 names they are, so that no alias of
  // the program's own takes one of them.
  std::vector<std::string_view> keys;
  keys.reserve(listed.size());
  for (const auto& entry : listed)
    keys.push_back(entry.alternate.empty() ? entry.name : entry.alternate);
  std::vector<std::size_t> order(listed.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::string_view> sorted;
  sorted.reserve(order.size());
  for (const std::size_t i : order) sorted.push_back(keys[i]);
  std::vector<std::string> assigned = table.assign(sorted);

  std::vector<std::string> names(listed.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ListedName& entry = listed[order[k]];
    names[order[k]] =
        entry.alternate.empty() ? std::move(assigned[k]) : utf8_to_cp437(entry.alternate, '_');
  }
  return names;
}

}  // namespace vaultless
