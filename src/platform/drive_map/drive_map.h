#pragma once
// The drive map of a run: VAULTLESS_DRIVES, or the machine's own drives (host_drives.h).

#include <optional>
#include <string>

#include "platform/dos_services.h"

namespace vaultless {

// The drives a setting names ("C=/srv;D=cdrom:/media/cd;E=disk.img"); when the setting is
// absent, the machine's drives from C: on. Nothing, and a message naming the entry, when
// the setting is malformed.
std::optional<DriveMap> load_drive_map(const char* setting, std::string& error);

}  // namespace vaultless
