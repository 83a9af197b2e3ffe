#include "platform/dos/dos_path.h"

#include <algorithm>
#include <cstdint>

#include "platform/common/code_page.h"
#include "platform/common/text_prefix.h"

namespace vaultless {

bool parse_whole_dos_path(std::string_view path, DosPath& parsed) {
  parsed.last = {};
  parsed.kept = 0;
  const auto drive =
      path.size() < 2 || path[1] != ':'
          ? std::nullopt
          : drive_of_letter(static_cast<char>(upper_case_code(static_cast<std::uint8_t>(path[0]))));
  if (!drive) {
    parsed.directories.clear();
    parsed.directory_has_wildcard = false;
    parsed.reusable = false;
    return false;
  }
  parsed.drive = *drive;

  const std::size_t last_slash = path.rfind('\\');
  const std::size_t head = last_slash == std::string_view::npos ? 2 : last_slash + 1;
  const std::string_view directory_text = path.substr(0, head);
  // The directories whose text, backslash included, is the same as in the parse before.
  std::size_t kept = 0;
  if (parsed.reusable && !parsed.directory_has_wildcard) {
    const std::size_t common = common_prefix_length(directory_text, parsed.text);
    // A directory is the same when all the text up to its backslash is: the drive as written,
    // the root's backslash or not, and every name before it.
    if (common > 0)
      kept = static_cast<std::size_t>(
          std::upper_bound(parsed.ends.begin(), parsed.ends.end(), common - 1) -
          parsed.ends.begin());
  }
  parsed.directories.resize(kept);
  parsed.ends.resize(kept);
  parsed.kept = kept;
  parsed.directory_has_wildcard = false;
  parsed.reusable = true;

  std::size_t at = kept > 0 ? parsed.ends[kept - 1] + 1 : 2;
  if (kept == 0 && at < path.size() && path[at] == '\\') ++at;
  parsed.text.assign(directory_text);
  for (auto slash = path.find('\\', at); slash != std::string_view::npos && slash < head;
       slash = path.find('\\', at)) {
    const auto part = path.substr(at, slash - at);
    at = slash + 1;
    if (part == "." || part == "..") {
      parsed.reusable = false;
      if (part == ".." && !parsed.directories.empty()) parsed.directories.pop_back();
      continue;
    }
    if (has_wildcard(part)) parsed.directory_has_wildcard = true;
    parsed.directories.push_back(name_key(part));
    parsed.ends.push_back(slash);
  }
  parsed.last = path.substr(head);
  return true;
}

}  // namespace vaultless
