/*
 * The Windows counterpart, which does its own work only for the kind of a path; opening
 * directories and listing drives are passed straight on to the Windows volume code.
 */
#include <windows.h>

#include "platform/drive_map/host_drives.h"
#include "platform/windows/machine_drives.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_volume.h"

namespace vaultless {

PathKind host_path_kind(const std::string& path, std::string& reason) {
  const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // GetLastError has to be read before another system call can replace its value.
    reason = windows_error_text(GetLastError());
    return PathKind::missing;
  }
  // For either kind, reason keeps whatever the caller had put in it.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::other;
}

std::unique_ptr<Volume> open_host_drive(const std::string& path, bool marked_remote,
                                        std::string& error) {
  return open_windows_directory(path, marked_remote, error);
}

DriveMap machine_drives() {
  return windows_machine_drives();
}

}  // namespace vaultless
