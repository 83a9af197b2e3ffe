#pragma once
// A Windows directory as a DOS drive: a drive's root (C:\) or any directory below one, listed
// with FindFirstFileW. Attributes as Windows holds them, names as the 8.3 aliases it keeps, free
// space from GetDiskFreeSpaceW as DOS 7.1 reported it. Reparse points (symbolic links,
// junctions, mounted folders) are neither followed nor listed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/common/short_names.h"
#include "platform/volume.h"

namespace vaultless {

// Locators are paths below the root in UTF-16 turned UTF-8, separated by "\".
class WindowsVolume : public Volume {
 public:
  // root: an absolute path in the form that passes MAX_PATH ("\\?\C:\dir\").
  WindowsVolume(std::wstring root, bool remote) : root_(std::move(root)), remote_(remote) {}

  std::optional<ClusterCounts> free_space() override;
  bool is_remote() const override { return remote_; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override;

 private:
  std::wstring root_;                                        // the drive's root, "\" at the end
  bool remote_ = false;                                      // network or CD-ROM drive
  std::unordered_map<std::string, ShortNameTable> aliases_;  // each directory's, by locator
};

// The form of a path that Windows takes past MAX_PATH, with "\" at the end: "\\?\C:\dir\",
// "\\?\UNC\server\share\"; nothing when Windows cannot make it absolute.
std::optional<std::wstring> long_path_form(const std::wstring& path);

// Whether a path names a directory; a symbolic link to one counts.
bool is_windows_directory(const std::wstring& path);

// Opens a directory as a drive, marked remote or found to be (its drive's type); nothing, and a
// message, when it cannot be listed.
std::unique_ptr<Volume> open_windows_directory(const std::string& path, bool marked_remote,
                                               std::string& error);

// Whether Windows says the drive holding the path is a network or CD-ROM drive.
bool windows_drive_remote(const std::wstring& path);

}  // namespace vaultless
