#pragma once
// A Linux directory as a DOS drive: its regular files and directories under 8.3 aliases, with
// DOS attributes, sizes and times, on its own file system only.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/short_names.h"
#include "platform/volume.h"

namespace vaultless {

// Where a drive's attribute bytes come from.
enum class AttributeSource {
  xattr,      // user.DOSATTRIB where present, else the entry's type and mode
  fat_ioctl,  // the vfat driver's own attribute byte
  mode,       // the entry's type and mode only (no extended attributes on this file system)
};

// Locators are paths below the root ("a/b"); a trailing "/" marks a mount point, which lists
// as empty.
class HostVolume : public Volume {
 public:
  HostVolume(int root_fd, dev_t root_device, bool remote, AttributeSource attributes);
  ~HostVolume() override;
  HostVolume(const HostVolume&) = delete;
  HostVolume& operator=(const HostVolume&) = delete;

  std::optional<ClusterCounts> free_space() override;
  bool is_remote() const override { return remote_; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override;

 private:
  bool root_alive() const;  // the root directory still exists

  int root_fd_ = -1;       // the drive's root directory, open for the whole run
  dev_t root_device_ = 0;  // its file system; directories elsewhere list as empty
  bool remote_ = false;    // network or CD-ROM drive
  AttributeSource attributes_ = AttributeSource::mode;       // where attribute bytes come from
  std::unordered_map<std::string, ShortNameTable> aliases_;  // each directory's aliases, by locator
};

// Opens a directory as a drive, marked remote or found to be; nothing, and a message, when it
// cannot be opened.
std::unique_ptr<Volume> open_host_directory(const std::string& path, bool marked_remote,
                                            std::string& error);

}  // namespace vaultless
