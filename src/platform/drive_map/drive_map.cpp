#include "platform/drive_map/drive_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/drive_map/drive_setting.h"
#include "platform/drive_map/image_drive.h"
#include "platform/fat/disk_image.h"
#include "platform/host/host_volume.h"
#include "platform/host/mount_table.h"

namespace vaultless {
namespace {

// A drive that the map marks "network:" or "cdrom:", whatever it is.
class MarkedRemote : public Volume {
 public:
  explicit MarkedRemote(std::unique_ptr<Volume> inner) : inner_(std::move(inner)) {}
  std::optional<ClusterCounts> free_space() override { return inner_->free_space(); }
  bool is_remote() const override { return true; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override {
    return inner_->list(locator);
  }

 private:
  std::unique_ptr<Volume> inner_;  // the drive itself
};

// A backend's message about a path, which it starts with the path or the image file's part of
// it, with that start cut as the setting's texts are.
std::string path_cut(const std::string& reason, std::string_view path) {
  const auto shared = static_cast<std::size_t>(
      std::mismatch(reason.begin(), reason.end(), path.begin(), path.end()).first - reason.begin());
  if (shared <= echo_limit) return reason;
  return echoed(std::string_view(reason).substr(0, shared), false) + reason.substr(shared);
}

// The drive an entry names: a directory, or a disk image.
std::unique_ptr<Volume> open_drive(const DriveSetting& drive, std::string& error) {
  struct stat status {};
  const bool exists = stat(drive.path.c_str(), &status) == 0;
  const int stat_error = errno;
  std::string reason;
  std::unique_ptr<Volume> volume;
  if (exists && S_ISDIR(status.st_mode)) {
    volume = open_host_directory(drive.path, drive.remote, reason);
  } else if (is_disk_image_path(drive.path)) {
    volume = open_image_drive(drive.path, reason);
    if (volume && drive.remote) volume = std::make_unique<MarkedRemote>(std::move(volume));
  } else if (!exists) {
    reason = drive.path + ": " + std::strerror(stat_error);
  } else {
    reason = drive.path + " is neither a directory nor a disk image";
  }
  if (!volume) error = entry_message(drive.entry) + path_cut(reason, drive.path);
  return volume;
}

// The machine's mounted file systems from C: on, those that can be opened.
DriveMap mounted_drives() {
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

}  // namespace

std::optional<DriveMap> load_drive_map(const char* setting, std::string& error) {
  if (setting == nullptr) return mounted_drives();
  const auto entries = parse_drive_setting(setting, error);
  if (!entries) return std::nullopt;
  DriveMap drives;
  for (const auto& entry : *entries) {
    auto volume = open_drive(entry, error);
    if (!volume) return std::nullopt;
    drives[entry.drive] = std::move(volume);
  }
  return drives;
}

}  // namespace vaultless
