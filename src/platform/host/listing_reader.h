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
// unread: asked of the drive by the first listing that holds a file (an empty drive never pays
// what deciding costs, the mount table read), and again whenever the mount table has changed
// since (the kernel marks /proc/self/mountinfo for poll); once refused, refused for the run.
// A listing asks allowed() before it reads its entries, and still_allowed() after, only where it
// left one unread: a mount made before or while the entries were read is seen then, and those
// entries are read again in full. Safe on several threads at once.
class UnreadRule {
 public:
  explicit UnreadRule(std::function<bool()> decide) : decide_(std::move(decide)) {}
  ~UnreadRule();
  UnreadRule(const UnreadRule&) = delete;
  UnreadRule& operator=(const UnreadRule&) = delete;
  bool allowed();        // the last answer; the drive asked the first time
  bool still_allowed();  // the same, the mount table's watch looked at first

 private:
  std::function<bool()> decide_;      // what the drive answers
  std::mutex mutex_;                  // one thread asks the drive at a time
  int watch_ = -1;                    // /proc/self/mountinfo, watched for a change; -1: none
  std::atomic<bool> decided_{false};  // the drive has been asked (watch_ is set)
  std::atomic<bool> allowed_{false};  // its last answer
};

// What reading needs to know of the drive.
struct DriveRoot {
  int fd = -1;                                     // the root directory
  dev_t device = 0;                                // its file system
  std::atomic<AttributeSource>* source = nullptr;  // where attributes come from; may fall back
  DirectoryOpener* opener = nullptr;               // opens its directories by locator
  UnreadRule* unread = nullptr;  // where files not archive alone may be left unread; null: never
  bool directories_too = false;  // where they may, directories' times may be too (host_entry.h)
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
// `keys`, where given, gets each entry's key, as a file left unread is marked with.
std::optional<RawListing> read_listing(const DriveRoot& root, std::string_view locator,
                                       WorkPool& pool, ShortNameTable* kept_table = nullptr,
                                       std::vector<std::uint64_t>* keys = nullptr);

// The key of a file left unread: its Linux name's hash, which a read again finds it by (its
// alias may have gone to another name since).
inline std::uint64_t unread_key(const NameHash& hash) {
  return std::uint64_t{hash.high} << 32 | hash.low;
}

}  // namespace vaultless
