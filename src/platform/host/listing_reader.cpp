#include "platform/host/listing_reader.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/host/directory_opener.h"
#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

constexpr std::size_t entries_per_piece = 64;  // entries one worker reads at a time

// A name that getdents gave, with its d_type.
struct ListedName {
  std::string name;        // the Linux name, bytes as they are
  unsigned char type = 0;  // DT_REG, DT_DIR, DT_UNKNOWN ...
};

// The descriptor closed at the end of its scope.
struct Descriptor {
  int fd = -1;  // open file descriptor; -1: none
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Every name of an open directory but "." and "..", in byte order; nothing when reading fails.
std::optional<std::vector<ListedName>> read_names(int fd) {
  constexpr std::size_t buffer_size = 32 * 1024;
  thread_local const std::unique_ptr<char[]> buffer(new char[buffer_size]);  // not cleared
  std::vector<ListedName> names;
  for (;;) {
    const ssize_t length = getdents64(fd, buffer.get(), buffer_size);
    if (length < 0) return std::nullopt;
    if (length == 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.get() + offset);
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

}  // namespace

std::string child_locator(std::string_view parent, std::string_view name) {
  std::string locator;
  locator.reserve(parent.size() + 1 + name.size() + 1);
  locator.append(parent);
  if (!parent.empty()) locator += '/';
  locator.append(name);
  return locator;
}

bool walked(const DirectoryEntry& entry) {
  return (entry.attribute & attribute_bits::directory) != 0 &&
         (entry.attribute & (attribute_bits::hidden | attribute_bits::system)) == 0 &&
         !entry.name.empty() && !entry.locator.ends_with('/');
}

std::optional<RawListing> read_listing(const DriveRoot& root, std::string_view locator,
                                       WorkPool& pool) {
  const Descriptor directory{root.opener->open(locator)};
  if (directory.fd < 0) return std::nullopt;
  auto names = read_names(directory.fd);
  if (!names) return std::nullopt;

  std::vector<HostEntry> held(names->size());
  std::vector<std::uint8_t> present(names->size(), 0);
  pool.parallel_for(names->size(), entries_per_piece, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto source = root.source->load(std::memory_order_relaxed);
      const HostEntryRead one = read_host_entry(directory.fd, (*names)[i].name.c_str(),
                                                (*names)[i].type, root.device, source);
      if (one.no_xattrs) root.source->store(AttributeSource::mode, std::memory_order_relaxed);
      if (one.entry) {
        held[i] = *one.entry;
        present[i] = 1;
      }
    }
  });

  // Each stage lets go of what the one before needed, so that a directory of a million files
  // never holds its names twice.
  RawListing listing;
  listing.names.reserve(names->size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names->size(); ++i) {
    if (!present[i]) continue;
    listing.names.push_back(std::move((*names)[i].name));
    held[kept++] = held[i];
  }
  names.reset();
  present = {};
  held.resize(kept);
  std::vector<std::string> aliases;
  {
    const std::vector<std::string_view> views(listing.names.begin(), listing.names.end());
    aliases = listing.table.assign(views);
  }
  listing.entries.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    DirectoryEntry& entry = listing.entries[i];
    entry.name = std::move(aliases[i]);
    entry.attribute = held[i].attribute;
    entry.time = held[i].time;
    entry.date = held[i].date;
    entry.size = held[i].size;
    if (held[i].directory) {
      entry.locator = child_locator(locator, listing.names[i]);
      if (held[i].mount_point) entry.locator += '/';
    }
  }
  return listing;
}

}  // namespace vaultless
