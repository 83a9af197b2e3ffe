#pragma once
// The usage screen as a pipe gets it: an empty row 1, then the texts from row 2.

#include <string_view>

namespace vaultless {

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
