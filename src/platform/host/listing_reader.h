#pragma once
// One directory of a host drive read from Linux: its names in byte order and what each entry
// holds, before aliases are given. Safe to run on several threads at once.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/short_names.h"
#include "platform/host/host_entry.h"
#include "platform/packed_listing.h"
#include "platform/volume.h"

namespace vaultless {

class DirectoryOpener;
class WorkPool;

// Where a drive's attribute bytes come from.
enum class AttributeSource {
  xattr,      // user.DOSATTRIB where present, else the entry's type and mode
  fat_ioctl,  // the vfat driver's own attribute byte
  mode,       // the entry's type and mode only (no extended attributes on this file system)
};

// Whether a drive's files whose byte is not archive alone may have their size and time left
// unread, decided once, by the first listing that holds a name (an empty drive never asks what
// deciding costs: the mount table read). Safe on several threads at once.
class UnreadRule {
 public:
  explicit UnreadRule(std::function<bool()> decide) : decide_(std::move(decide)) {}
  bool allowed() {
    std::call_once(once_, [this] { allowed_ = decide_(); });
    return allowed_;
  }

 private:
  std::function<bool()> decide_;  // what the drive answers
  std::once_flag once_;           // it has been asked
  bool allowed_ = false;          // its answer
};

// What reading needs to know of the drive.
struct DriveRoot {
  int fd = -1;                                     // the root directory
  dev_t device = 0;                                // its file system
  std::atomic<AttributeSource>* source = nullptr;  // where attributes come from; may fall back
  DirectoryOpener* opener = nullptr;               // opens its directories by locator
  UnreadRule* unread = nullptr;  // where files not archive alone may be left unread; null: never
};

// A directory's files and subdirectories, names in byte order, made into the entries the
// volume hands out by the reader's thread, so that the walk's thread only takes them. The Linux
// names are not kept: a directory listed again is read again with the aliases it had.
struct RawListing {
  PackedListing
      entries;  // each as a first listing gives it, one for each name; name "": no alias left
  ShortNameTable table;  // the aliases given, unless the read was given a table of its own
};

// A directory that the walk enters: a search for directories passes over hidden and system ones,
// a mount point holds nothing, and a name without an alias is not listed.
bool walked(const ListedEntry& entry);

// The locator of the entry `name` of the directory at `parent`.
std::string child_locator(std::string_view parent, std::string_view name);

// The directory at `locator` ("" the root, "a/b" below it); nothing when it cannot be opened
// or read. Large directories are read on the pool's workers as well. The aliases are given by
// `aliases` where there is one (the table of an earlier listing, which keeps what it gave), else
// by the listing's own table.
std::optional<RawListing> read_listing(const DriveRoot& root, std::string_view locator,
                                       WorkPool& pool, ShortNameTable* kept_table = nullptr);

}  // namespace vaultless
