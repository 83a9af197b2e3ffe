#pragma once
// One entry of a Linux directory as a DOS directory entry would hold it, before its alias.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace vaultless {

enum class AttributeSource;
class DosTimes;

// What reading an entry left unread, to be read when it is asked for.
enum class LeftUnread : std::uint8_t {
  nothing,
  size_and_time,       // a file's size, time and date (0 here)
  time,                // a directory's time and date (0 here); its byte was stored
  time_and_read_only,  // the same, and its read-only bit, from the mode: nothing was stored
};

// The key a host drive marks a directory left unread with: its read-only bit comes from its mode.
inline constexpr std::uint16_t directory_read_only_from_mode = 1;

// What a listing keeps of an entry; the widest fields first, so that it takes 12 bytes, not 16.
struct HostEntry {
  std::uint32_t size = 0;      // bytes; FFFFFFFFh for 4 GiB or more; 0 for a directory
  std::uint16_t time = 0;      // DOS packed time of the last write
  std::uint16_t date = 0;      // DOS packed date of the last write
  std::uint8_t attribute = 0;  // DOS attribute byte, directory bit as the entry really is
  bool directory = false;      // a directory
  bool mount_point = false;    // a directory where another file system is mounted
  LeftUnread unread = LeftUnread::nothing;  // what was left unread of it
};

// How reading an entry ended.
struct HostEntryRead {
  std::optional<HostEntry> entry;  // nothing: not a drive's file or directory, or gone
  bool no_xattrs = false;          // the file system keeps no extended attributes
};

// The entry `name` of an open directory; `type` is the d_type that the listing gave; `times`
// gives its time, on this thread. Where `may_leave_unread` holds (no file of the drive is a
// mount point), a regular file whose user.DOSATTRIB gives it a byte other than archive alone
// has its size and time left unread: its attribute is read first, and its statx is made only
// where the byte may come out as archive alone, the one whose size a walk counts. Where
// `directories_too` holds as well (every directory of the drive is on its root's device), a
// directory's attribute is read first and its statx is spared: its time and date, and its
// read-only bit where nothing is stored (which then comes from its mode), are left unread.
HostEntryRead read_host_entry(int directory_fd, const char* name, unsigned char type,
                              dev_t root_device, AttributeSource source, DosTimes& times,
                              bool may_leave_unread = false, bool directories_too = false);

}  // namespace vaultless
