#pragma once
// A DOS path as "X:\DIR\SUB\LAST": its drive, the directories leading to it, and its last part.
// The walk parses the paths of one directory's files and subdirectories one after another, all
// with the same directories before them, so a parse takes over the directories of the parse
// before it whose text is unchanged and reads only the rest: a deep tree costs each call its
// new names, not its whole depth.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/byte_scan.h"
#include "platform/common/text_prefix.h"
#include "platform/dos/name_pattern.h"
#include "platform/dos_services.h"

namespace vaultless {

// The parts of a path, the directories already in the form a directory search compares.
struct DosPath {
  DriveNumber drive = 0;                // 1 = A: ... 26 = Z:
  std::vector<NameKey> directories;     // from the root down, "." and ".." already applied
  std::string_view last;                // the last part, empty when the path ends in ":" or "\"
  bool directory_has_wildcard = false;  // a "*" or "?" in a directory part: no such path
  std::size_t kept = 0;  // leading directories taken over unchanged from the parse before

  // What the next parse may take over.
  std::string text;               // the path up to and including its last backslash
  std::vector<std::size_t> ends;  // where each directory's backslash stands in `text`
  bool reusable = false;          // `directories` follow `text` name for name (no "." or "..")
};

// The parse of a path as parse_dos_path makes it, its drive and directories read afresh from
// the text but for the leading directories whose text is unchanged.
bool parse_whole_dos_path(std::string_view path, DosPath& into);

// The parse of a path one directory above or below the parse before it (the walk's way back to
// a directory after a subdirectory, and its way into the next), as parse_whole_dos_path makes
// it, from the text before and the one name that differs; false, and nothing changed, for any
// other path.
bool parse_next_dos_path(std::string_view path, DosPath& into);

// Parses into `into`, whose storage and earlier parse are reused; false when the path does not
// begin with a drive letter and a colon. There is no current directory, so "X:NAME" names NAME
// in the root. Inline for the walk's every file: the path is in the directory of the parse
// before, and only its last part is new. The text before ends in its last backslash (or is "X:"
// with none) and holds the drive, so the path is in that directory when it begins with that
// text and no backslash follows; this reads the short last part, not the whole path backwards.
inline bool parse_dos_path(std::string_view path, DosPath& into) {
  const std::size_t before = into.text.size();
  if (into.reusable && !into.directory_has_wildcard && path.size() >= before &&
      same_text(path.substr(0, before), into.text) && !holds_byte<'\\'>(path.substr(before))) {
    into.kept = into.directories.size();
    into.last = path.substr(before);
    return true;
  }
  return parse_next_dos_path(path, into) || parse_whole_dos_path(path, into);
}

}  // namespace vaultless
