#include "platform/drive_map/drive_map.h"

#include <algorithm>

#include "platform/drive_map/drive_setting.h"
#include "platform/drive_map/host_drives.h"
#include "platform/drive_map/image_drive.h"
#include "platform/fat/disk_image.h"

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

// "PATH is a FIFO," or, where the machine does not say what it is, "PATH is".
std::string path_is(const std::string& path, const std::string& what) {
  return path + " is" + (what.empty() ? "" : " " + what + ",");
}

// Why a path that is neither a directory nor a disk image cannot be a drive: what it is, or,
// for "FILE@N" whose FILE exists, what that is, which holds no partitions.
std::string not_a_drive(const std::string& path, PathKind kind, const std::string& said) {
  if (kind == PathKind::other) return path_is(path, said) + " neither a directory nor a disk image";
  const ImagePath where = split_image_path(path);
  std::string what;
  const PathKind file_kind =
      where.partition == 0 ? PathKind::missing : host_path_kind(where.file, what);
  if (file_kind == PathKind::missing) return path + ": " + said;
  if (file_kind == PathKind::directory) what = "a directory";
  return path_is(where.file, what) + " not a disk image: no partition " +
         std::to_string(where.partition);
}

// The drive an entry names: a directory, or a disk image.
std::unique_ptr<Volume> open_drive(const DriveSetting& drive, std::string& error) {
  std::string said;
  const PathKind kind = host_path_kind(drive.path, said);
  std::string reason;
  std::unique_ptr<Volume> volume;
  if (kind == PathKind::directory) {
    volume = open_host_drive(drive.path, drive.remote, reason);
  } else if (is_disk_image_path(drive.path)) {
    volume = open_image_drive(drive.path, reason);
    if (volume && drive.remote) volume = std::make_unique<MarkedRemote>(std::move(volume));
  } else {
    reason = not_a_drive(drive.path, kind, said);
  }
  if (!volume) error = entry_message(drive.entry) + path_cut(reason, drive.path);
  return volume;
}

// The drives of a setting, or the message about the first entry that fails, as it was made.
std::optional<DriveMap> open_drives(const char* setting, std::string& error) {
  if (setting == nullptr) return machine_drives();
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

}  // namespace

std::optional<DriveMap> load_drive_map(const char* setting, std::string& error) {
  auto drives = open_drives(setting, error);
  if (!drives) error = printable(error);
  return drives;
}

}  // namespace vaultless
