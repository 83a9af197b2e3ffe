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

bool parse_next_dos_path(std::string_view path, DosPath& into) {
  if (!into.reusable || into.directory_has_wildcard) return false;
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return false;
  const std::size_t head = slash + 1;
  const std::size_t before = into.text.size();
  const std::size_t depth = into.directories.size();
  if (head < before) {
    // Up: the text before as far as the backslash after its last directory but one, or, from
    // the root's one directory, as far as the root's backslash ("X:\", as the text before has
    // it: the root written with no backslash is left to the whole parse).
    const std::size_t up_to = depth >= 2                           ? into.ends[depth - 2] + 1
                              : depth == 1 && into.text[2] == '\\' ? 3
                                                                   : 0;
    if (up_to == 0 || head != up_to ||
        !same_text(path.substr(0, head), std::string_view(into.text).substr(0, head)))
      return false;
    into.directories.pop_back();
    into.ends.pop_back();
    into.text.resize(head);
    into.kept = depth - 1;
    into.last = path.substr(head);
    return true;
  }
  if (head == before || !same_text(path.substr(0, before), into.text)) return false;
  // Down: one name more, which is neither empty (the root's backslash), "." nor "..".
  const std::string_view part = path.substr(before, slash - before);
  if (part.empty() || holds_byte<'\\'>(part) || part == "." || part == "..") return false;
  into.directory_has_wildcard = has_wildcard(part);
  into.directories.push_back(name_key(part));
  into.ends.push_back(slash);
  into.text.append(part).append(1, '\\');
  into.kept = depth;
  into.last = path.substr(head);
  return true;
}

}  // namespace vaultless
