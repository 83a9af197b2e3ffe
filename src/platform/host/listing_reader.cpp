#include "platform/host/listing_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/host/directory_opener.h"
#include "platform/host/dos_time.h"
#include "platform/host/name_order.h"
#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

constexpr std::size_t entries_per_piece = 64;  // entries one worker reads at a time
constexpr std::string_view slash = "/";        // between a locator's names
constexpr std::string_view nothing;            // no piece of a locator

// The names that getdents gave, in one store as it gave them, and their byte order. A string and
// a type for each name cost a directory of a million files 40 MB while its entries were read;
// places as read beside their byte order, and the types apart, another 5 MB.
struct ReadNames {
  std::string characters;            // for each name as read: its d_type, its bytes, a '\0'
  std::vector<std::uint32_t> order;  // where each name's d_type lies in characters; once sorted,
                                     // in byte order of the names

  std::size_t size() const { return order.size(); }
  // The name at `at` of the order, '\0'-terminated for the system calls, and its d_type: DT_REG,
  // DT_DIR, DT_UNKNOWN ...
  const char* c_name(std::size_t at) const { return characters.data() + order[at] + 1; }
  std::string_view name(std::size_t at) const { return c_name(at); }
  unsigned char type(std::size_t at) const {
    return static_cast<unsigned char>(characters[order[at]]);
  }
};

// Whether any name is a regular file's, or a directory's where `directories` holds, as getdents
// typed it.
bool holds_file(const ReadNames& names, bool directories) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names.type(i) == DT_REG || (directories && names.type(i) == DT_DIR)) return true;
  return false;
}

// Whether the listing may leave files (and directories) unread: only a drive whose attributes
// come from user.DOSATTRIB reads one first, so the rule (its mount table, its watch's poll) is
// asked only there, and only for a directory that holds an entry it may leave so.
bool may_leave_unread(const DriveRoot& root, const ReadNames& names) {
  return root.unread != nullptr &&
         root.source->load(std::memory_order_relaxed) == AttributeSource::xattr &&
         holds_file(names, root.directories_too) && root.unread->allowed();
}

// The key of a directory left unread.
std::uint16_t directory_key(const HostEntry& entry) {
  return entry.unread == LeftUnread::time_and_read_only ? directory_read_only_from_mode : 0;
}

// The descriptor closed at the end of its scope.
struct Descriptor {
  int fd = -1;  // open file descriptor; -1: none
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Every name of an open directory but "." and "..", and their byte order, into `names`; false
// when reading fails.
bool read_names(int fd, ReadNames& names, std::vector<SortKey>& keys, WorkPool& pool) {
  constexpr std::size_t buffer_size = 32 * 1024;
  thread_local const std::unique_ptr<char[]> buffer(new char[buffer_size]);  // not cleared
  for (;;) {
    const ssize_t length = getdents64(fd, buffer.get(), buffer_size);
    if (length < 0) return false;
    if (length == 0) break;
    // Room for the rest of the batch's names made once, at its first name (an empty directory's
    // only batch holds "." and ".." alone): a record holds its name, the name's '\0' and more
    // than a byte besides, so the records' length bounds what their types, names and '\0' take.
    std::size_t at = names.characters.size();
    char* store = nullptr;
    for (ssize_t offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.get() + offset);
      const char* const name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        offset += record->d_reclen;
        continue;
      }
      if (store == nullptr) {
        names.characters.resize(at + static_cast<std::size_t>(length - offset));
        store = names.characters.data();
      }
      offset += record->d_reclen;
      // The type, then the name and its '\0' copied as one, the '\0' being the record's own.
      // (A byte of its length beside it would spare finding it again, but cost the flat million
      // a megabyte of its peak.)
      const std::size_t name_length = std::strlen(name);
      names.order.push_back(static_cast<std::uint32_t>(at));
      store[at] = static_cast<char>(record->d_type);
      std::memcpy(store + at + 1, name, name_length + 1);
      at += 1 + name_length + 1;
    }
    if (store != nullptr) names.characters.resize(at);
  }
  names.characters.append(sizeof(std::uint64_t), '\0');  // every name's head is one load
  // Each place in the order is a name's d_type, its bytes one on.
  sort_by_bytes(names.characters.data() + 1, names.order, keys, pool);
  return true;
}

// What reading one directory holds while it reads: the names, their order, each entry as read,
// its alias and hash. Each thread keeps its own from one directory to the next, so that a small
// directory makes no block for them (ten of them, some growing several times, were most of the
// blocks that reading a directory of ten files made). What a large directory made is let go of
// as each stage is done with it, as before: kept, it would stay in the process for the run.
struct ReadScratch {
  ReadNames names;                    // the names as read, and their byte order
  std::vector<SortKey> keys;          // their sort keys
  std::vector<HostEntry> held;        // each name's entry, where `present`
  std::vector<ShortAlias> aliases;    // each name's basis, then its alias
  std::vector<NameHash> hashes;       // each name's hash
  std::vector<std::uint8_t> present;  // 1: the name is a file or directory of the drive
  std::string directory_names;  // each kept subdirectory's name, a '/' after a mount point's, '\0'
  bool in_use = false;          // a read on this thread holds it
};

// Where a listing left entries unread and the mount table has changed since the drive was asked
// (a file system may now be mounted below its root, which the entries' attribute calls would have
// crossed unseen), those entries are read again in full, as a listing that may leave none reads
// them. A listing that left none unread (nothing stored, every file archive alone) looks at no
// watch: what it read is what its statx calls found.
void read_again_if_mounted(const DriveRoot& root, int fd, ReadScratch& s) {
  if (root.unread->still_allowed()) return;
  DosTimes times;
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    if (s.present[i] == 0 || s.held[i].unread == LeftUnread::nothing) continue;
    const HostEntryRead one = read_host_entry(fd, s.names.c_name(i), s.names.type(i), root.device,
                                              root.source->load(std::memory_order_relaxed), times);
    if (one.no_xattrs) root.source->store(AttributeSource::mode, std::memory_order_relaxed);
    if (one.entry)
      s.held[i] = *one.entry;
    else
      s.present[i] = 0;
  }
}

constexpr std::size_t scratch_bytes = 64 * 1024;  // what one of a thread's stages keeps at most
constexpr std::size_t small_listing = 4096;       // entries of a listing whose block is made once

// A stage that is done with: kept for the thread's next directory where it is small, else let go
// of (`= {}` would assign an empty list and keep the capacity).
template <class Stage>
void done_with(Stage& stage) {
  if (stage.capacity() * sizeof(stage[0]) <= scratch_bytes)
    stage.clear();
  else
    Stage().swap(stage);
}

// The calling thread's scratch for one read, given back clear at the end of its scope; a read
// begun while another holds it (none does today) has one of its own.
class ScratchLease {
 public:
  ScratchLease() : scratch_(own().in_use ? spare_.emplace() : own()) { scratch_.in_use = true; }
  ~ScratchLease() {
    done_with(scratch_.names.characters);
    done_with(scratch_.names.order);
    done_with(scratch_.keys);
    done_with(scratch_.held);
    done_with(scratch_.aliases);
    done_with(scratch_.hashes);
    done_with(scratch_.present);
    done_with(scratch_.directory_names);
    scratch_.in_use = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ReadScratch* operator->() const { return &scratch_; }

 private:
  static ReadScratch& own() {
    thread_local ReadScratch scratch;  // the thread's, from one directory to the next
    return scratch;
  }
  std::optional<ReadScratch> spare_;  // this read's own, where the thread's is held
  ReadScratch& scratch_;              // what this read uses
};

}  // namespace

UnreadRule::~UnreadRule() {
  if (watch_ >= 0) close(watch_);
}

bool UnreadRule::allowed() {
  if (!decided_.load(std::memory_order_acquire)) {
    const std::lock_guard lock(mutex_);
    if (!decided_.load(std::memory_order_relaxed)) {
      // Watched from before the table is read: a change while it is read is seen at the next ask.
      watch_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      allowed_.store(watch_ >= 0 && decide_(), std::memory_order_relaxed);
      decided_.store(true, std::memory_order_release);
    }
    return allowed_.load(std::memory_order_relaxed);
  }
  return allowed_.load(std::memory_order_relaxed);
}

bool UnreadRule::still_allowed() {
  if (!allowed()) return false;
  // No lock for the look: the kernel gives a change to one poller, which refuses at once, so
  // that no other listing goes on as before while the table is read again, and then asks.
  pollfd changed{watch_, POLLPRI, 0};
  if (poll(&changed, 1, 0) != 0) {
    allowed_.store(false, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    allowed_.store(decide_(), std::memory_order_relaxed);
  }
  return allowed_.load(std::memory_order_relaxed);
}

std::string child_locator(std::string_view parent, std::string_view name) {
  std::string locator;
  locator.reserve(parent.size() + 1 + name.size() + 1);
  locator.append(parent);
  if (!parent.empty()) locator += '/';
  locator.append(name);
  return locator;
}

bool walked(const ListedEntry& entry) {
  return (entry.attribute & attribute_bits::directory) != 0 &&
         (entry.attribute & (attribute_bits::hidden | attribute_bits::system)) == 0 &&
         !entry.name.empty() && !entry.locator.ends_with('/');
}

std::optional<RawListing> read_listing(const DriveRoot& root, std::string_view locator,
                                       WorkPool& pool, ShortNameTable* kept_table,
                                       std::vector<std::uint64_t>* keys) {
  const Descriptor directory{root.opener->open(locator)};
  if (directory.fd < 0) return std::nullopt;
  const ScratchLease scratch;
  ReadNames& names = scratch->names;
  if (!read_names(directory.fd, names, scratch->keys, pool)) return std::nullopt;
  done_with(scratch->keys);

  // Each entry's basis of an alias and its name's hash are made beside its system calls, on
  // whichever thread reads it: on a large directory that the walk waits for, they were the larger
  // part of giving aliases.
  std::vector<HostEntry>& held = scratch->held;
  std::vector<ShortAlias>& aliases = scratch->aliases;
  std::vector<NameHash>& hashes = scratch->hashes;
  std::vector<std::uint8_t>& present = scratch->present;
  held.resize(names.size());
  aliases.resize(names.size());
  hashes.resize(names.size());
  present.assign(names.size(), 0);
  std::atomic<bool> left_unread{false};  // set by whichever thread leaves an entry unread
  // One reference captured: a std::function holds that in place, where the references one by
  // one were a block of its own for each directory.
  const struct {
    const DriveRoot& root;
    int fd;
    ReadScratch& scratch;
    bool leave_unread;
    std::atomic<bool>& left_unread;  // some entry was left unread
  } reading{root, directory.fd, *scratch.operator->(), may_leave_unread(root, names), left_unread};
  pool.parallel_for(
      names.size(), entries_per_piece, [&reading](std::size_t begin, std::size_t end) {
        ReadScratch& s = reading.scratch;
        DosTimes times;
        for (std::size_t i = begin; i < end; ++i) {
          const auto source = reading.root.source->load(std::memory_order_relaxed);
          const HostEntryRead one =
              read_host_entry(reading.fd, s.names.c_name(i), s.names.type(i), reading.root.device,
                              source, times, reading.leave_unread, reading.root.directories_too);
          if (one.no_xattrs)
            reading.root.source->store(AttributeSource::mode, std::memory_order_relaxed);
          if (one.entry) {
            if (one.entry->unread != LeftUnread::nothing &&
                !reading.left_unread.load(std::memory_order_relaxed))
              reading.left_unread.store(true, std::memory_order_relaxed);
            s.held[i] = *one.entry;
            const std::string_view name = s.names.name(i);
            s.aliases[i] = prepare_name(name);
            s.hashes[i] = name_hash(name);
            s.present[i] = 1;
          }
        }
      });
  if (left_unread.load(std::memory_order_relaxed))
    read_again_if_mounted(root, directory.fd, *scratch.operator->());

  RawListing listing;
  PackedListing& entries = listing.entries;
  ShortNameTable& table = kept_table != nullptr ? *kept_table : listing.table;
  if (names.size() <= small_listing) {
    // A small directory (most): its names are kept until it is packed, and each entry is packed
    // whole once the aliases are given, in one pass, into a block made once with room for
    // aliases of 12 characters, the most an alias has (what its aliases leave is never touched).
    std::size_t kept = 0;
    std::size_t locators = 0;  // the characters of the subdirectories' locators
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!present[i]) continue;
      if (held[i].directory)
        locators += locator.size() + 1 + names.name(i).size() + (held[i].mount_point ? 1 : 0);
      if (kept != i) {  // most entries are kept where they are
        aliases[kept] = aliases[i];
        hashes[kept] = hashes[i];
        held[kept] = held[i];
        names.order[kept] = names.order[i];
      }
      ++kept;
    }
    entries.reserve(kept, locators + kept * std::tuple_size_v<decltype(ShortAlias::codes)>);
    aliases.resize(kept);
    hashes.resize(kept);
    if (keys != nullptr)
      for (const NameHash& hash : hashes) keys->push_back(unread_key(hash));
    table.assign_prepared(aliases, hashes);
    for (std::size_t i = 0; i < kept; ++i) {
      const HostEntry& entry = held[i];
      if (!entry.directory) {
        entries.add(aliases[i].view(), entry.attribute, entry.time, entry.date, entry.size, {});
        if (entry.unread == LeftUnread::size_and_time)
          entries.mark_unread(entries.size() - 1, unread_key(hashes[i]));
        continue;
      }
      // A subdirectory's locator: the directory's, a '/', its name, and a '/' after a mount
      // point's.
      entries.add_joined(aliases[i].view(), entry.attribute, entry.time, entry.date, entry.size,
                         {locator, locator.empty() ? nothing : slash, names.name(i),
                          entry.mount_point ? slash : nothing});
      if (entry.unread != LeftUnread::nothing)
        entries.mark_unread_directory(entries.size() - 1, directory_key(entry));
    }
    return listing;
  }

  // A large directory: each stage lets go of what the one before needed. The names are let go of
  // before the aliases are given, but for those of the subdirectories, which their locators hold;
  // the entries are packed but for their names before the aliases are given, and named after,
  // the block's records first and its texts once its aliases are given, so that their room is
  // not held while they are: a directory of a million files held its names twice while its
  // entries were made, and its names and entries apart from the packed ones while its aliases
  // were given and packed.
  std::string& directory_names = scratch->directory_names;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!present[i]) continue;
    if (held[i].directory) {
      directory_names.append(names.name(i));
      if (held[i].mount_point) directory_names += '/';
      directory_names += '\0';
    }
    if (kept != i) {  // most entries are kept where they are
      aliases[kept] = aliases[i];
      hashes[kept] = hashes[i];
      held[kept] = held[i];
    }
    ++kept;
  }
  done_with(names.characters);
  done_with(names.order);
  done_with(present);
  std::size_t locators = directory_names.size();  // the characters of the locators
  for (std::size_t i = 0; i < kept; ++i)
    if (held[i].directory) locators += locator.size() + 1;
  entries.reserve(kept, 0);
  for (std::size_t i = 0; i < kept; ++i) {
    entries.add_unnamed(held[i].attribute, held[i].time, held[i].date, held[i].size);
    if (held[i].unread == LeftUnread::size_and_time) entries.mark_unread(i, unread_key(hashes[i]));
    if (held[i].directory && held[i].unread != LeftUnread::nothing)
      entries.mark_unread_directory(i, directory_key(held[i]));  // named below, mark and all
  }
  done_with(held);
  aliases.resize(kept);
  hashes.resize(kept);
  if (keys != nullptr)
    for (const NameHash& hash : hashes) keys->push_back(unread_key(hash));
  table.assign_prepared(aliases, hashes);
  done_with(hashes);
  std::size_t characters = locators;
  for (const ShortAlias& alias : aliases) characters += alias.length;
  entries.reserve(kept, characters);
  std::size_t next_directory = 0;  // where the next subdirectory's name starts
  for (std::size_t i = 0; i < kept; ++i) {
    if ((entries.attribute(i) & attribute_bits::directory) == 0) {
      entries.name_entry(i, aliases[i].view(), {});
      continue;
    }
    const std::string_view name(directory_names.data() + next_directory);
    next_directory += name.size() + 1;
    entries.name_entry_joined(i, aliases[i].view(),
                              {locator, locator.empty() ? nothing : slash, name});
  }
  return listing;
}

}  // namespace vaultless
