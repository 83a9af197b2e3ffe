#pragma once
// One directory of a host drive read from Linux: its names in byte order and what each entry
// holds, before aliases are given. Safe to run on several threads at once.

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/short_names.h"
#include "platform/host/host_entry.h"

namespace vaultless {

class DirectoryOpener;
class WorkPool;

// Where a drive's attribute bytes come from.
enum class AttributeSource {
  xattr,      // user.DOSATTRIB where present, else the entry's type and mode
  fat_ioctl,  // the vfat driver's own attribute byte
  mode,       // the entry's type and mode only (no extended attributes on this file system)
};

// What reading needs to know of the drive.
struct DriveRoot {
  int fd = -1;                                     // the root directory
  dev_t device = 0;                                // its file system
  std::atomic<AttributeSource>* source = nullptr;  // where attributes come from; may fall back
  DirectoryOpener* opener = nullptr;               // opens its directories by locator
};

// A directory's files and subdirectories, names in byte order.
struct RawListing {
  std::vector<std::string> names;  // Linux names
  std::vector<HostEntry> entries;  // what each holds, in the same order
  // Each name's alias, as a directory listed for the first time gives them ("" where none is
  // left), and the table that holds them: made by the reader, so off the walk's thread.
  std::vector<std::string> aliases;
  ShortNameTable table;
};

// The locator of the entry `name` of the directory at `parent`.
std::string child_locator(std::string_view parent, std::string_view name);

// The directory at `locator` ("" the root, "a/b" below it); nothing when it cannot be opened
// or read. Large directories are read on the pool's workers as well.
std::optional<RawListing> read_listing(const DriveRoot& root, std::string_view locator,
                                       WorkPool& pool);

}  // namespace vaultless
