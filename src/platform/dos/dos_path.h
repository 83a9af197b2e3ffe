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

// Parses into `into`, whose storage and earlier parse are reused; false when the path does not
// begin with a drive letter and a colon. There is no current directory, so "X:NAME" names NAME
// in the root.
bool parse_dos_path(std::string_view path, DosPath& into);

}  // namespace vaultless
