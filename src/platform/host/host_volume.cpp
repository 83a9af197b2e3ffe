#include "platform/host/host_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/host_entry.h"
#include "platform/host/host_space.h"
#include "platform/host/linux_calls.h"

namespace vaultless {
namespace {

// A name a directory listing gave, with its d_type.
struct ListedName {
  std::string name;        // the Linux name, bytes as they are
  unsigned char type = 0;  // DT_REG, DT_DIR, DT_UNKNOWN ...
};

// Every name of an open directory but "." and ".."; nothing when reading it fails.
std::optional<std::vector<ListedName>> read_names(int fd) {
  std::vector<ListedName> names;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t length = getdents64(fd, buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (length == 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += record->d_reclen;
      const std::string_view name(record->d_name);
      if (name == "." || name == "..") continue;
      names.push_back(ListedName{std::string(name), record->d_type});
    }
  }
  std::sort(names.begin(), names.end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return names;
}

// The closed descriptor at the end of its scope.
struct Descriptor {
  int fd = -1;  // open file descriptor; -1: none
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

HostVolume::HostVolume(int root_fd, dev_t root_device, bool remote, AttributeSource attributes)
    : root_fd_(root_fd), root_device_(root_device), remote_(remote), attributes_(attributes) {}

HostVolume::~HostVolume() {
  if (root_fd_ >= 0) close(root_fd_);
}

bool HostVolume::root_alive() const {
  struct stat status {};
  return fstat(root_fd_, &status) == 0 && status.st_nlink > 0;
}

std::optional<ClusterCounts> HostVolume::free_space() {
  if (!root_alive()) return std::nullopt;
  return host_free_space(root_fd_);
}

std::optional<std::vector<DirectoryEntry>> HostVolume::list(std::string_view locator) {
  if (!locator.empty() && locator.back() == '/') return std::vector<DirectoryEntry>{};
  const Descriptor directory{open_directory_beneath(root_fd_, root_device_, locator)};
  const auto names = directory.fd >= 0 ? read_names(directory.fd) : std::nullopt;
  if (!names) {
    if (locator.empty() || !root_alive()) return std::nullopt;
    return std::vector<DirectoryEntry>{};
  }

  std::vector<HostEntry> entries;
  std::vector<std::string_view> kept_names;
  entries.reserve(names->size());
  kept_names.reserve(names->size());
  for (const auto& listed : *names) {
    const HostEntryRead read =
        read_host_entry(directory.fd, listed.name.c_str(), listed.type, root_device_, attributes_);
    if (read.no_xattrs) attributes_ = AttributeSource::mode;
    if (!read.entry) continue;
    entries.push_back(*read.entry);
    kept_names.push_back(listed.name);
  }

  std::vector<std::string> aliases = aliases_[std::string(locator)].assign(kept_names);
  std::vector<DirectoryEntry> listing;
  listing.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (aliases[i].empty()) continue;
    DirectoryEntry entry;
    entry.name = std::move(aliases[i]);
    entry.attribute = entries[i].attribute;
    entry.time = entries[i].time;
    entry.date = entries[i].date;
    entry.size = entries[i].size;
    if (entries[i].directory) {
      entry.locator.reserve(locator.size() + 1 + kept_names[i].size() + 1);
      entry.locator.append(locator);
      if (!locator.empty()) entry.locator += '/';
      entry.locator.append(kept_names[i]);
      if (entries[i].mount_point) entry.locator += '/';
    }
    listing.push_back(std::move(entry));
  }
  return listing;
}

std::unique_ptr<Volume> open_host_directory(const std::string& path, bool marked_remote,
                                            std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct statx status {};
  struct statfs file_system {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &status) != 0 || fstatfs(fd, &file_system) != 0) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  const AttributeSource attributes =
      static_cast<std::uint32_t>(file_system.f_type) == MSDOS_SUPER_MAGIC
          ? AttributeSource::fat_ioctl
          : AttributeSource::xattr;
  const bool remote = marked_remote || is_remote_file_system(fd);
  return std::make_unique<HostVolume>(fd, makedev(status.stx_dev_major, status.stx_dev_minor),
                                      remote, attributes);
}

}  // namespace vaultless
