#pragma once
// The machine's own drives, as Windows reports them when the drive map is not set.

#include "platform/dos_services.h"

namespace vaultless {

// Every drive from C: to Z: that GetLogicalDrives reports, at its own letter; network and
// CD-ROM drives (GetDriveTypeW) remote.
DriveMap windows_machine_drives();

}  // namespace vaultless
