#include "platform/dos/dos_path.h"

#include <cstdint>

#include "platform/common/code_page.h"

namespace vaultless {

bool parse_dos_path(std::string_view path, DosPath& parsed) {
  parsed.directories.clear();
  parsed.last = {};
  parsed.directory_has_wildcard = false;
  if (path.size() < 2 || path[1] != ':') return false;
  const auto drive =
      drive_of_letter(static_cast<char>(upper_case_code(static_cast<std::uint8_t>(path[0]))));
  if (!drive) return false;
  parsed.drive = *drive;
  std::string_view rest = path.substr(2);
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  for (auto slash = rest.find('\\'); slash != std::string_view::npos; slash = rest.find('\\')) {
    const auto part = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (part == ".") continue;
    if (part == "..") {
      if (!parsed.directories.empty()) parsed.directories.pop_back();
      continue;
    }
    if (has_wildcard(part)) parsed.directory_has_wildcard = true;
    parsed.directories.push_back(name_key(part));
  }
  parsed.last = rest;
  return true;
}

}  // namespace vaultless
