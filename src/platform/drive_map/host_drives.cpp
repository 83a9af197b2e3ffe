/*
 * Finds out through stat and the mount table what this machine offers as drives. Named paths and
 * mount points are both opened by open_host_directory, but a failure is reported for the former
 * and dropped for the latter.
 */
#include "platform/drive_map/host_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host_volume.h"
#include "platform/host/mount_table.h"

namespace vaultless {

PathKind host_path_kind(const std::string& path, std::string& reason) {
  struct stat status {};
  // stat follows links, so a dangling link is missing rather than other.
  if (stat(path.c_str(), &status) != 0) {
    reason = std::strerror(errno);
    return PathKind::missing;
  }
  if (S_ISDIR(status.st_mode)) return PathKind::directory;
  reason = S_ISCHR(status.st_mode)    ? "a character device"
           : S_ISBLK(status.st_mode)  ? "a block device"
           : S_ISFIFO(status.st_mode) ? "a FIFO"
           : S_ISSOCK(status.st_mode) ? "a socket"
           : S_ISREG(status.st_mode)  ? "a file"
                                      : "";
  return PathKind::other;
}

std::unique_ptr<Volume> open_host_drive(const std::string& path, bool marked_remote,
                                        std::string& error) {
  return open_host_directory(path, marked_remote, error);
}

DriveMap machine_drives() {
  DriveMap drives;
  // Drive 3 is C:; A: and B: stay unused.
  DriveNumber next = 3;
  for (const auto& point : file_system_mount_points(read_mount_table())) {
    if (next > 26) break;
    struct stat status {};
    // A mount point can also be a plain file, which cannot serve as a drive.
    if (stat(point.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    std::string ignored;
    // The number advances only when a volume opens, so a skipped mount point leaves no gap in the
    // letters.
    if (auto volume = open_host_directory(point, false, ignored))
      drives[next++] = std::move(volume);
  }
  return drives;
}

}  // namespace vaultless
