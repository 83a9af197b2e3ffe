#pragma once
// The entries of VAULTLESS_DRIVES: "C=/srv;D=cdrom:/media/cd;E=disk.img".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace vaultless {

// One "LETTER=PATH" entry.
struct DriveSetting {
  DriveNumber drive = 0;  // 1 = A: ... 26 = Z:
  std::string path;       // the directory or image, prefix taken off
  bool remote = false;    // marked "network:" or "cdrom:"
  std::string entry;      // the entry as written, for messages
};

// The entries in order; empty entries (";;", a final ";") are passed over. Nothing, and a
// message naming the entry, for a malformed one or a letter given twice.
std::optional<std::vector<DriveSetting>> parse_drive_setting(std::string_view setting,
                                                             std::string& error);

// The start of a message about one entry: `VAULTLESS_DRIVES entry "C=/x": `.
std::string entry_message(std::string_view entry);

// The most bytes of one text of the setting that a message repeats.
inline constexpr std::size_t echo_limit = 100;

// A text of the setting as a message repeats it, in double quotes when asked: whole up to
// echo_limit bytes; a longer one cut there, back to the start of a UTF-8 character, and
// followed by ` (cut: the first 100 of 131074 bytes)`.
std::string echoed(std::string_view text, bool quoted);

// A message as standard error may show it: each control character (00h to 1Fh, 7Fh, and 80h to
// 9Fh written in UTF-8) turned into "?", as ls shows names on a terminal, so that neither the
// setting nor a name read from inside an image can move the cursor or retitle the terminal.
std::string printable(std::string_view text);

}  // namespace vaultless
