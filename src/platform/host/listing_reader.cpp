#include "platform/host/listing_reader.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/host/directory_opener.h"
#include "platform/host/dos_time.h"
#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

constexpr std::size_t entries_per_piece = 64;  // entries one worker reads at a time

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

// The descriptor closed at the end of its scope.
struct Descriptor {
  int fd = -1;  // open file descriptor; -1: none
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Where a name goes in byte order: its first eight bytes as one number, high byte first and
// zeros after a shorter name, so that most comparisons are one of numbers.
struct SortKey {
  std::uint64_t head = 0;   // the first eight bytes
  std::uint32_t index = 0;  // the name's place as read
};

std::uint64_t head_of(std::string_view name) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i)
    head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
  return head;
}

// Sorts the keys; a large directory's in runs on the pool's threads, then merged two runs at a
// time, so that the walk, which waits for the directory, does little of it alone.
template <typename Less>
void sort_keys(std::vector<SortKey>& keys, const Less& less, WorkPool& pool) {
  constexpr std::size_t run = 8192;  // keys that one thread sorts at a time
  if (keys.size() <= run || pool.threads() == 0) {
    std::sort(keys.begin(), keys.end(), less);
    return;
  }
  pool.parallel_for(keys.size(), run, [&](std::size_t begin, std::size_t end) {
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
              keys.begin() + static_cast<std::ptrdiff_t>(end), less);
  });
  std::vector<SortKey> merged(keys.size());
  for (std::size_t width = run; width < keys.size(); width *= 2) {
    const std::size_t pairs = (keys.size() + 2 * width - 1) / (2 * width);
    pool.parallel_for(pairs, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t pair = begin; pair < end; ++pair) {
        const auto at = [&](std::size_t k) {
          return static_cast<std::ptrdiff_t>(std::min(k, keys.size()));
        };
        const std::size_t first = pair * 2 * width;
        std::merge(keys.begin() + at(first), keys.begin() + at(first + width),
                   keys.begin() + at(first + width), keys.begin() + at(first + 2 * width),
                   merged.begin() + at(first), less);
      }
    });
    keys.swap(merged);
  }
}

// The names' byte order. The keys sort apart from the names, on the pool's threads for a large
// directory, so that the walk's own thread neither compares nor moves strings for seconds.
void sort_by_bytes(ReadNames& names, WorkPool& pool) {
  std::vector<SortKey> keys(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    keys[i] = SortKey{head_of(names.name(i)), names.order[i]};
  // Names that share their first eight bytes compare from the ninth on; a name of fewer bytes has
  // ended at its '\0' there.
  const char* const store = names.characters.data();
  sort_keys(
      keys,
      [&](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        const char* const x = store + a.index + 1;
        const char* const y = store + b.index + 1;
        if (std::memchr(x, '\0', 8) != nullptr) return false;  // then both are that name
        return std::strcmp(x + 8, y + 8) < 0;
      },
      pool);
  for (std::size_t i = 0; i < keys.size(); ++i) names.order[i] = keys[i].index;
}

// Every name of an open directory but "." and "..", and their byte order; nothing when reading
// fails.
std::optional<ReadNames> read_names(int fd, WorkPool& pool) {
  constexpr std::size_t buffer_size = 32 * 1024;
  thread_local const std::unique_ptr<char[]> buffer(new char[buffer_size]);  // not cleared
  ReadNames names;
  for (;;) {
    const ssize_t length = getdents64(fd, buffer.get(), buffer_size);
    if (length < 0) return std::nullopt;
    if (length == 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.get() + offset);
      offset += record->d_reclen;
      const std::string_view name(record->d_name);
      if (name == "." || name == "..") continue;
      names.order.push_back(static_cast<std::uint32_t>(names.characters.size()));
      names.characters.append(1, static_cast<char>(record->d_type)).append(name).append(1, '\0');
    }
  }
  sort_by_bytes(names, pool);
  return names;
}

}  // namespace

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
                                       WorkPool& pool, ShortNameTable* kept_table) {
  const Descriptor directory{root.opener->open(locator)};
  if (directory.fd < 0) return std::nullopt;
  auto names = read_names(directory.fd, pool);
  if (!names) return std::nullopt;

  // Each entry's basis of an alias and its name's hash are made beside its system calls, on
  // whichever thread reads it: on a large directory that the walk waits for, they were the larger
  // part of giving aliases.
  std::vector<HostEntry> held(names->size());
  std::vector<ShortAlias> aliases(names->size());  // each name's basis, then its alias
  std::vector<NameHash> hashes(names->size());
  std::vector<std::uint8_t> present(names->size(), 0);
  pool.parallel_for(names->size(), entries_per_piece, [&](std::size_t begin, std::size_t end) {
    DosTimes times;
    for (std::size_t i = begin; i < end; ++i) {
      const auto source = root.source->load(std::memory_order_relaxed);
      const HostEntryRead one = read_host_entry(directory.fd, names->c_name(i), names->type(i),
                                                root.device, source, times);
      if (one.no_xattrs) root.source->store(AttributeSource::mode, std::memory_order_relaxed);
      if (one.entry) {
        held[i] = *one.entry;
        const std::string_view name = names->name(i);
        aliases[i] = prepare_name(name);
        hashes[i] = name_hash(name);
        present[i] = 1;
      }
    }
  });

  // Each stage lets go of what the one before needed. The names are let go of before the aliases
  // are given, but for those of the subdirectories, which their locators hold; the entries are
  // packed but for their names before the aliases are given, and named after: a directory of a
  // million files held its names twice while its entries were made, and its names and entries
  // apart from the packed ones while its aliases were given and packed.
  std::string directory_names;  // each kept subdirectory's name, a '/' after a mount point's, '\0'
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names->size(); ++i) {
    if (!present[i]) continue;
    if (held[i].directory) {
      directory_names.append(names->name(i));
      if (held[i].mount_point) directory_names += '/';
      directory_names += '\0';
    }
    aliases[kept] = aliases[i];
    hashes[kept] = hashes[i];
    held[kept++] = held[i];
  }
  names.reset();
  // Swapped with empty ones to let go: `= {}` assigns an empty list and keeps the capacity.
  std::vector<std::uint8_t>().swap(present);
  RawListing listing;
  PackedListing& entries = listing.entries;
  std::size_t locators = directory_names.size();  // the characters of the locators
  for (std::size_t i = 0; i < kept; ++i)
    if (held[i].directory) locators += locator.size() + 1;
  entries.reserve(kept, 0);
  for (std::size_t i = 0; i < kept; ++i)
    entries.add_unnamed(held[i].attribute, held[i].time, held[i].date, held[i].size);
  std::vector<HostEntry>().swap(held);
  aliases.resize(kept);
  hashes.resize(kept);
  ShortNameTable& table = kept_table != nullptr ? *kept_table : listing.table;
  table.assign_prepared(aliases, hashes);
  std::vector<NameHash>().swap(hashes);
  std::size_t characters = locators;
  for (const ShortAlias& alias : aliases) characters += alias.length;
  entries.reserve(kept, characters);
  std::string child;
  std::size_t next_directory = 0;  // where the next subdirectory's name starts
  for (std::size_t i = 0; i < kept; ++i) {
    child.clear();
    if ((entries.attribute(i) & attribute_bits::directory) != 0) {
      const std::string_view name(directory_names.data() + next_directory);
      next_directory += name.size() + 1;
      child.append(locator);
      if (!locator.empty()) child += '/';
      child.append(name);
    }
    entries.name_entry(i, aliases[i].view(), child);
  }
  return listing;
}

}  // namespace vaultless
