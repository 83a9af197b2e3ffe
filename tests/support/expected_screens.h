#pragma once
// Rows of the program's screens, written out by hand, that several tests compare with.

#include <string>
#include <string_view>

namespace vaultless {

// Row 1 of the title screen: the title, the credit from column 13, the version from column 75.
inline const std::string title_row = "vaultless   Dorvanne 950727" + std::string(47, ' ') + "1.15";

// Row 7: the table's header.
inline constexpr std::string_view header_row =
    "Drive        Size            Used           Free        Not backed up";

// A number's digits right-aligned in the 13 columns of a table field.
inline std::string col13(std::string_view digits) {
  return std::string(13 - digits.size(), ' ') + std::string(digits);
}

// The usage screen as a pipe gets it: an empty row 1, then the texts from row 2.
inline constexpr std::string_view usage_screen =
    "\n"
    "usage: vaultless [A] [E] [S] [##]\n"
    "\n"
    "A  - include sizes of all files, including Windows temp files.\n"
    "\n"
    "E  - show names of executable files as they are found.  This\n"
    "     displays onely files ending in .EXE or .COM\n"
    "\n"
    "S  - show filenames as they are found.  This takes MUCH longer\n"
    "     than computing the space, as video display is much slower\n"
    "     than disk I/O.\n"
    "\n"
    "## - report only if the total size of non-backed-up files is\n"
    "     greater than ## megs.  The default is 5 megs and the maximum\n"
    "     is 50 megs.  A size greater than 50 megs triggers a warning\n"
    "     message and sets the size back to the default.\n";

}  // namespace vaultless
