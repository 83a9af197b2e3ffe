#include "platform/drive_map/host_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host_volume.h"
#include "platform/host/mount_table.h"

namespace vaultless {

PathKind host_path_kind(const std::string& path, std::string& reason) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    reason = std::strerror(errno);
    return PathKind::missing;
  }
  return S_ISDIR(status.st_mode) ? PathKind::directory : PathKind::other;
}

std::unique_ptr<Volume> open_host_drive(const std::string& path, bool marked_remote,
                                        std::string& error) {
  return open_host_directory(path, marked_remote, error);
}

DriveMap machine_drives() {
  DriveMap drives;
  DriveNumber next = 3;
  for (const auto& point : file_system_mount_points(read_mount_table())) {
    if (next > 26) break;
    struct stat status {};
    if (stat(point.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    std::string ignored;
    if (auto volume = open_host_directory(point, false, ignored))
      drives[next++] = std::move(volume);
  }
  return drives;
}

}  // namespace vaultless
