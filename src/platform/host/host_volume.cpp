#include "platform/host/host_volume.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/common/text_prefix.h"
#include "platform/host/directory_opener.h"
#include "platform/host/dos_time.h"
#include "platform/host/host_space.h"
#include "platform/host/mount_table.h"
#include "platform/host/read_ahead.h"
#include "platform/host/work_pool.h"

namespace vaultless {
HostVolume::HostVolume(int root_fd, dev_t root_device, bool remote, AttributeSource attributes,
                       bool one_device)
    : root_fd_(root_fd),
      root_device_(root_device),
      remote_(remote),
      attributes_(attributes),
      one_device_(one_device),
      opener_(std::make_unique<DirectoryOpener>(root_fd, root_device)),
      unread_rule_([this] { return !remote_ && !has_mount_below_root(); }) {
  // The storage of a large directory's stages (names, entries, aliases), each freed as the next
  // is made, goes back to the system when freed: with the C library's threshold, which rises to
  // the largest block freed, these blocks came from the heap and stayed in the process, some
  // 16 MB on a directory of a million files.
  static const bool threshold_set = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
  static_cast<void>(threshold_set);
}

HostVolume::~HostVolume() {
  if (read_ahead_) read_ahead_->stop();
  pool_.reset();  // no worker may still read through the root
  read_ahead_.reset();
  opener_.reset();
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

HostVolume::PathAliases& HostVolume::aliases_of(std::string_view locator) {
  const std::size_t common = common_prefix_length(locator, aliases_path_);
  // Only the tables of the directory itself and of those above it stay.
  while (!path_aliases_.empty()) {
    const std::size_t length = path_aliases_.back().length;
    if (length <= common && (length == 0 || length == locator.size() || locator[length] == '/'))
      break;
    path_aliases_.pop_back();
  }
  aliases_path_.assign(locator);
  if (path_aliases_.empty() || path_aliases_.back().length != locator.size())
    path_aliases_.push_back(PathAliases{locator.size(), ShortNameTable{}, nullptr, false});
  return path_aliases_.back();
}

DriveRoot HostVolume::drive_root(bool may_leave_unread) {
  return DriveRoot{root_fd_,
                   root_device_,
                   &attributes_,
                   opener_.get(),
                   may_leave_unread ? &unread_rule_ : nullptr,
                   may_leave_unread && one_device_};
}

std::optional<std::vector<DirectoryEntry>> HostVolume::list(std::string_view locator) {
  auto packed = list_packed(locator);
  if (!packed) return std::nullopt;
  std::vector<DirectoryEntry> entries(packed->size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (packed->unread_file(i)) give_unread(locator, *packed, i);
    if (packed->unread_directory(i)) give_unread_directory(packed->locator(i), *packed, i);
    const ListedEntry e = (*packed)[i];
    entries[i] = DirectoryEntry{std::string(e.name),   e.attribute, e.time, e.date, e.size,
                                std::string(e.locator)};
  }
  return entries;
}

std::optional<PackedListing> HostVolume::list_packed(std::string_view locator) {
  if (!locator.empty() && locator.back() == '/') return PackedListing{};
  if (!pool_) {
    pool_ = std::make_unique<WorkPool>(WorkPool::default_threads());
    read_ahead_ = std::make_unique<ReadAhead>(drive_root(true), *pool_);
  }
  // A listing read now is newer than the one read again for its unread files.
  if (read_again_ && read_again_->locator == locator) read_again_.reset();
  auto raw = read_ahead_->take(locator);
  if (!raw) {
    if (locator.empty() || !root_alive()) return std::nullopt;
    return PackedListing{};
  }

  // A directory listed for the first time on this path has the aliases its reader gave it;
  // one listed again is read again with the table of those it had, which keeps them.
  PathAliases& kept = aliases_of(locator);
  if (!kept.listed) {
    kept.table = std::move(raw->table);
    kept.listed = true;
  } else {
    raw = read_listing(drive_root(true), locator, *pool_, &kept.aliases());
    if (!raw) {
      if (locator.empty() || !root_alive()) return std::nullopt;
      return PackedListing{};
    }
  }
  PackedListing& listing = raw->entries;
  // The subdirectories to plan, where the read-ahead wants them (mostly a worker that read this
  // directory ahead planned them already): found by their attribute byte first, which most
  // entries (files) fail, and counted, so that the list is made once.
  std::vector<std::string> next;
  const bool planning = read_ahead_->wants_plan();
  if (planning) {
    const auto is_walked = [&](std::size_t i) {
      return (listing.attribute(i) & attribute_bits::directory) != 0 && walked(listing[i]);
    };
    std::size_t walked_count = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) walked_count += is_walked(i) ? 1 : 0;
    next.reserve(walked_count);
    for (std::size_t i = 0; walked_count > 0 && i < listing.size(); ++i)
      if (is_walked(i)) next.emplace_back(listing[i].locator);
  }
  listing.keep_if([&](std::size_t i) { return !listing.name(i).empty(); });
  // A file left unread is read again by the alias this listing gave it, whatever the walk lists
  // meanwhile: the listing shares the directory's aliases.
  if (listing.any_file_unread()) {
    if (!kept.shared) kept.shared = std::make_shared<ShortNameTable>(std::move(kept.table));
    listing.set_kept(kept.shared);
  }
  // The aliases of a directory are unique, and each is in the form the rule gives (capitals,
  // at most eight and three codes, no trailing full stop, "_" for a "*" or "?"), so their
  // compare forms are unique and none holds a wildcard.
  listing.set_unique_compare_forms(true);
  if (planning) read_ahead_->plan(std::move(next));
  return std::move(listing);
}

bool HostVolume::has_mount_below_root() const {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", root_fd_);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path);
  // A root whose path cannot be told is taken to hold mount points.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') return true;
  // A table of no mount cannot be the real one ("/" is always in it): unreadable.
  const std::vector<MountEntry> mounts = read_mount_table();
  if (mounts.empty()) return true;
  return has_mount_below(mounts, std::string_view(path, static_cast<std::size_t>(length)));
}

std::optional<UnreadDetails> HostVolume::read_unread(std::string_view locator,
                                                     std::string_view name, std::uint64_t key,
                                                     const void* kept) {
  static_cast<void>(name);  // found by its Linux name's hash: a name made since may have its alias
  if (!pool_ || kept == nullptr) return std::nullopt;  // no listing of this drive left it unread
  if (!read_again_ || read_again_->locator != locator || read_again_->aliases != kept) {
    read_again_.reset();
    ReadAgain& again = read_again_.emplace();
    again.locator.assign(locator);
    again.aliases = kept;
    // Read again as a listing again reads it, with the aliases the listing gave, which it shares
    // with the walk's path while the directory is on it.
    auto* const table = static_cast<ShortNameTable*>(const_cast<void*>(kept));
    std::vector<std::uint64_t> keys;
    again.listing = read_listing(drive_root(false), locator, *pool_, table, &keys);
    if (again.listing) {
      const PackedListing& entries = again.listing->entries;
      again.files.reserve(entries.size());
      for (std::uint32_t i = 0; i < entries.size() && i < keys.size(); ++i)
        if ((entries.attribute(i) & attribute_bits::directory) == 0 && !entries.name(i).empty())
          again.files.emplace(keys[i], i);
    }
  }
  const ReadAgain& again = *read_again_;
  const auto found = again.files.find(key);
  if (found == again.files.end()) return std::nullopt;
  const ListedEntry entry = again.listing->entries[found->second];
  return UnreadDetails{entry.time, entry.date, entry.size};
}

std::optional<UnreadDirectoryDetails> HostVolume::read_unread_directory(std::string_view locator,
                                                                        std::uint8_t listed,
                                                                        std::uint16_t key) {
  // The root and a mount point are never left unread.
  if (locator.empty() || locator.back() == '/') return std::nullopt;
  const std::size_t slash = locator.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? "" : locator.substr(0, slash);
  const std::string name(locator.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const int fd = opener_->open(parent);
  if (fd < 0) return std::nullopt;
  struct statx status {};
  const bool found = statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                           STATX_TYPE | STATX_MODE | STATX_MTIME, &status) == 0;
  close(fd);
  if (!found || !S_ISDIR(status.stx_mode)) return std::nullopt;
  UnreadDirectoryDetails details;
  details.attribute = listed;
  if ((key & directory_read_only_from_mode) != 0 && (status.stx_mode & S_IWUSR) == 0)
    details.attribute |= attribute_bits::read_only;
  DosTimes times;
  const DosTimestamp stamp = times(static_cast<std::time_t>(status.stx_mtime.tv_sec));
  details.time = stamp.time;
  details.date = stamp.date;
  return details;
}

namespace {

// File systems that give every directory the device of the one they are mounted as: btrfs's
// subvolumes (and others' like them) have devices of their own without a mount, which only a
// directory's statx tells.
bool gives_one_device(const struct statfs& file_system) {
  switch (static_cast<std::uint32_t>(file_system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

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
                                      remote, attributes, gives_one_device(file_system));
}

}  // namespace vaultless
