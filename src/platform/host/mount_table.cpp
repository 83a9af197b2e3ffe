#include "platform/host/mount_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <utility>

namespace vaultless {
namespace {

// Mount points write blanks, tabs, newlines and backslashes as three octal digits ("\040").
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && field.size() - i > 3 && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const auto end = std::min(line.find(' ', start), line.size());
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// File systems that never hold the user's files, though some sit on a device.
bool is_pseudo_type(std::string_view type) {
  static const std::set<std::string_view> pseudo = {
      "autofs",    "binfmt_misc", "bpf",      "cgroup", "cgroup2", "configfs",   "debugfs",
      "devpts",    "devtmpfs",    "efivarfs", "erofs",  "fusectl", "hugetlbfs",  "mqueue",
      "nsfs",      "overlay",     "proc",     "pstore", "ramfs",   "rpc_pipefs", "securityfs",
      "selinuxfs", "squashfs",    "sysfs",    "tmpfs",  "tracefs", "cramfs",     "aufs"};
  return pseudo.contains(type);
}

// File systems without a device of their own that hold files: network and FUSE ones.
bool is_deviceless_file_type(std::string_view type) {
  static const std::set<std::string_view> network = {
      "nfs",   "nfs4",      "cifs",   "smb3", "smbfs",    "9p",     "afs",   "ceph",     "coda",
      "ncpfs", "glusterfs", "lustre", "gpfs", "virtiofs", "vboxsf", "davfs", "orangefs", "beegfs"};
  return network.contains(type) || type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto fields = split_blanks(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 6 || dash == fields.end() || std::distance(dash, fields.end()) < 3)
      continue;
    MountEntry entry;
    const std::string device(fields[2]);
    if (std::sscanf(device.c_str(), "%u:%u", &entry.major, &entry.minor) != 2) continue;
    entry.mount_point = unescape(fields[4]);
    entry.type = unescape(*(dash + 1));
    entry.source = unescape(*(dash + 2));
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<MountEntry> read_mount_table() {
  // Read with the system's own calls, not a file stream: a stream is the program's only use of
  // iostreams, and linking them brings in the locales and their start-up (bench/README.md,
  // "The empty drive on two processors").
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char block[16384];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return parse_mount_table(text);
}

bool has_mount_below(const std::vector<MountEntry>& mounts, std::string_view directory) {
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  for (const MountEntry& mount : mounts) {
    const std::string_view point = mount.mount_point;
    if (point.size() <= directory.size() || !point.starts_with(directory)) continue;
    if (directory == "/" || point[directory.size()] == '/') return true;
  }
  return false;
}

std::vector<std::string> file_system_mount_points(const std::vector<MountEntry>& mounts) {
  // Of several mounts on one place only the last is in sight.
  std::vector<const MountEntry*> visible;
  for (const auto& m : mounts) {
    std::erase_if(visible, [&](const MountEntry* v) { return v->mount_point == m.mount_point; });
    visible.push_back(&m);
  }
  // The root is the system drive whatever its type (an overlay in a container).
  std::vector<const MountEntry*> order;
  for (const MountEntry* m : visible)
    if (m->mount_point == "/") order.push_back(m);
  for (const MountEntry* m : visible) {
    if (m->mount_point == "/" || is_pseudo_type(m->type)) continue;
    if (m->major != 0 || is_deviceless_file_type(m->type)) order.push_back(m);
  }
  std::vector<std::string> points;
  // In a chroot the root is no mount point in sight, but it is still the system drive.
  if (order.empty() || order.front()->mount_point != "/") points.push_back("/");
  std::set<std::pair<unsigned, unsigned>> devices;
  for (const MountEntry* m : order)
    if (devices.insert({m->major, m->minor}).second) points.push_back(m->mount_point);
  return points;
}

}  // namespace vaultless
