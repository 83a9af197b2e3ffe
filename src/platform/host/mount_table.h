#pragma once
// The mounted file systems of the machine, from /proc/self/mountinfo, and those of them that
// hold files.

#include <string>
#include <string_view>
#include <vector>

namespace vaultless {

// One line of the mount table.
struct MountEntry {
  unsigned major = 0;       // the file system's device number, major part
  unsigned minor = 0;       // and minor part
  std::string mount_point;  // where it is mounted, unescaped
  std::string type;         // "ext4", "nfs4", "fuse.sshfs" ...
  std::string source;       // "/dev/sda1", "server:/export" ...
};

std::vector<MountEntry> parse_mount_table(std::string_view text);  // in mount order
std::vector<MountEntry> read_mount_table();  // this process's; empty when unreadable
// Whether some file system is mounted below the directory at the absolute path `directory`
// (not on it): there a file's own calls may cross into another file system unseen.
bool has_mount_below(const std::vector<MountEntry>& mounts, std::string_view directory);
// The mount points that make drives: "/" first, then the others in mount order, each device once.
std::vector<std::string> file_system_mount_points(const std::vector<MountEntry>& mounts);

}  // namespace vaultless
