#include "platform/host/host_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_time.h"
#include "platform/host/linux_calls.h"
#include "platform/host/listing_reader.h"

namespace vaultless {
namespace {

// The byte that user.DOSATTRIB of the entry holds, if it holds one; `failure` the call's errno
// where it failed (ENOENT: the entry is no longer there; ENOTSUP: no extended attributes here;
// ENODATA: none stored), 0 where a value was read, decodable or not.
std::optional<std::uint8_t> stored_xattr(int directory_fd, const char* name, int& failure) {
  char blob[256];  // Samba reads no more either: a longer value holds nothing for it
  const ssize_t length = read_xattr_at(directory_fd, name, dos_attribute_xattr, blob, sizeof blob);
  if (length < 0) {
    failure = errno;
    return std::nullopt;
  }
  failure = 0;
  return decode_dosattrib(std::string_view(blob, static_cast<std::size_t>(length)));
}

// The stored attribute byte, if the file system or its user.DOSATTRIB holds one.
std::optional<std::uint8_t> stored_attribute(int directory_fd, const char* name,
                                             AttributeSource source, bool& no_xattrs) {
  switch (source) {
    case AttributeSource::fat_ioctl:
      return read_fat_attribute(directory_fd, name);
    case AttributeSource::xattr: {
      int failure = 0;  // an ENOENT is left to the statx made before, which found the entry
      const auto stored = stored_xattr(directory_fd, name, failure);
      if (failure != 0) no_xattrs = failure == ENOTSUP;
      return stored;
    }
    case AttributeSource::mode:
      break;
  }
  return std::nullopt;
}

}  // namespace

HostEntryRead read_host_entry(int directory_fd, const char* name, unsigned char type,
                              dev_t root_device, AttributeSource source, DosTimes& times,
                              bool may_leave_unread, bool directories_too) {
  HostEntryRead read;
  if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) return read;
  // A directory's attribute first: its search bits (directory, hidden, system) are known from
  // it, its type and its name, and what its statx would give (its time, the owner's write bit
  // where nothing is stored, the mount test that no mount below the root makes moot) is read
  // when asked for. An attribute call that fails otherwise than for want of a value takes the
  // statx, which decides as before; an ENOENT leaves the name out as the statx's did.
  if (may_leave_unread && directories_too && type == DT_DIR && source == AttributeSource::xattr) {
    int failure = 0;
    const auto stored = stored_xattr(directory_fd, name, failure);
    if (failure == 0 || failure == ENODATA || failure == ERANGE) {
      HostEntry entry;
      entry.directory = true;
      entry.attribute = with_dot_name_hidden(
          stored ? with_entry_type(*stored, true) : attribute_bits::directory, name);
      entry.unread = stored ? LeftUnread::time : LeftUnread::time_and_read_only;
      read.entry = entry;
      return read;
    }
    if (failure == ENOENT) return read;
  }
  // A regular file's attribute first: where it is stored and is not archive alone (dot name's
  // hidden bit and all; the stored byte's own read-only bit stands, the owner's write bit counts
  // only where none is stored), its size is never counted, and the statx is spared.
  std::optional<std::uint8_t> read_first;  // the stored byte, when it was read here
  const bool first = may_leave_unread && type == DT_REG && source == AttributeSource::xattr;
  if (first) {
    int failure = 0;
    read_first = stored_xattr(directory_fd, name, failure);
    if (failure != 0) read.no_xattrs = failure == ENOTSUP;
    if (failure == ENOENT) return read;
    if (read_first) {
      const std::uint8_t attribute =
          with_dot_name_hidden(with_entry_type(*read_first, false), name);
      if (attribute != attribute_bits::archive) {
        HostEntry entry;
        entry.attribute = attribute;
        entry.unread = LeftUnread::size_and_time;
        read.entry = entry;
        return read;
      }
    }
  }
  struct statx status {};
  if (statx(directory_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &status) != 0)
    return read;
  const bool directory = S_ISDIR(status.stx_mode);
  if (!directory && !S_ISREG(status.stx_mode)) return read;
  const bool mount_root = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                          (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Files keep the device of the layer below on some overlays, so only directories are held to
  // the drive's device.
  const bool foreign = mount_root || (directory && makedev(status.stx_dev_major,
                                                           status.stx_dev_minor) != root_device);
  if (foreign && !directory) return read;

  HostEntry entry;
  entry.directory = directory;
  entry.mount_point = foreign;
  // An attribute read first is not read again, unless the entry turned out to be a directory
  // meanwhile.
  const auto stored = foreign ? std::nullopt
                      : first && !directory
                          ? read_first
                          : stored_attribute(directory_fd, name, source, read.no_xattrs);
  entry.attribute =
      with_dot_name_hidden(stored ? with_entry_type(*stored, directory)
                                  : attribute_of_mode(directory, (status.stx_mode & S_IWUSR) != 0),
                           name);
  if (!directory)
    entry.size = status.stx_size >= (std::uint64_t{1} << 32)
                     ? 0xFFFFFFFFu
                     : static_cast<std::uint32_t>(status.stx_size);
  const DosTimestamp stamp = times(static_cast<std::time_t>(status.stx_mtime.tv_sec));
  entry.time = stamp.time;
  entry.date = stamp.date;
  read.entry = entry;
  return read;
}

}  // namespace vaultless
