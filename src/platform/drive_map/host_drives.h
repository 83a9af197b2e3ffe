#pragma once
// The machine's side of the drive map: what a path of VAULTLESS_DRIVES is, a directory opened as
// a drive, and the drives of the machine when the setting is absent. host_drives.cpp holds
// Linux's (host directories, the mount table), host_drives_windows.cpp Windows's (its
// directories, GetLogicalDrives).

#include <memory>
#include <string>

#include "platform/dos_services.h"

namespace vaultless {

// What a path names on this machine.
enum class PathKind {
  directory,  // a directory (a link to one counts)
  other,      // something else that exists: a file, a device
  missing,    // nothing, or nothing that can be looked at
};

// The kind of the path; for a missing one, the system's words for why ("No such file ..."), for
// another one what it is ("a character device", "a FIFO", "a socket"), or "" where the system does
// not say.
PathKind host_path_kind(const std::string& path, std::string& reason);

// A directory as a drive, marked remote or found to be; nothing, and a message, when it cannot
// be opened.
std::unique_ptr<Volume> open_host_drive(const std::string& path, bool marked_remote,
                                        std::string& error);

// The machine's own drives from C: on: Linux's mounted file systems in mount order, or the
// drive letters of Windows.
DriveMap machine_drives();

}  // namespace vaultless
