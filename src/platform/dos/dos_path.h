#pragma once
// A DOS path as "X:\DIR\SUB\LAST": its drive, the directories leading to it, and its last part.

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
};

// Parses into `into`, whose storage is reused; false when the path does not begin with a drive
// letter and a colon. There is no current directory, so "X:NAME" names NAME in the root.
bool parse_dos_path(std::string_view path, DosPath& into);

}  // namespace vaultless
