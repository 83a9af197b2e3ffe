#pragma once
// What a drive holds, as the DOS services read it: directories of 8.3 entries, free space, and
// whether it is remote. Backends: an in-memory volume, a host directory, a FAT disk image. The
// DOS services call list_packed for a directory each time they need its listing (the root's
// locator first, then the locators its entries give), free_space and is_remote any time, and
// give_unread (which asks the backend's read_unread) for a file that a packed listing marked
// unread, before its size or time is shown, and give_unread_directory (read_unread_directory) for
// a directory marked so, before its time, date or attribute byte is shown whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed_listing.h"

namespace vaultless {

// DOS attribute bits of a directory entry.
namespace attribute_bits {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volume_label = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
}  // namespace attribute_bits

// One entry of a directory listing, as a DOS directory search reports it.
struct DirectoryEntry {
  std::string name;            // 8.3 name as DOS shows it ("NAME.EXT", "NAME"), code page 437
  std::uint8_t attribute = 0;  // DOS attribute byte
  std::uint16_t time = 0;      // DOS packed time of the last write
  std::uint16_t date = 0;      // DOS packed date of the last write
  std::uint32_t size = 0;      // file size in bytes; FFFFFFFFh for 4 GiB or more
  std::string locator;         // for a directory: the volume's own key to list it again
};

// The answer of function 36h in its parts.
struct ClusterCounts {
  std::uint16_t sectors_per_cluster = 0;  // AX
  std::uint16_t free_clusters = 0;        // BX
  std::uint16_t bytes_per_sector = 0;     // CX
  std::uint16_t total_clusters = 0;       // DX
};

// What a listing left unread of a file, read when it is asked for.
struct UnreadDetails {
  std::uint16_t time = 0;  // DOS packed time of the last write
  std::uint16_t date = 0;  // DOS packed date of the last write
  std::uint32_t size = 0;  // file size in bytes; FFFFFFFFh for 4 GiB or more
};

// What a listing left unread of a directory, read when it is asked for.
struct UnreadDirectoryDetails {
  std::uint8_t attribute = 0;  // DOS attribute byte, its read-only bit read too
  std::uint16_t time = 0;      // DOS packed time of the last write
  std::uint16_t date = 0;      // DOS packed date of the last write
};

// A drive's contents. The root directory's locator is the empty text.
class Volume {
 public:
  virtual ~Volume() = default;
  // The drive's free space; nothing when the drive does not answer.
  virtual std::optional<ClusterCounts> free_space() = 0;
  // Network or CD-ROM drive (bit 12 of function 4409h).
  virtual bool is_remote() const = 0;
  // The entries of a directory in the volume's own stable order, "." and ".." may be among them;
  // nothing when the directory cannot be read.
  virtual std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) = 0;
  // The same entries packed; made from list()'s where the backend has no packed form of its own.
  virtual std::optional<PackedListing> list_packed(std::string_view locator) {
    auto entries = list(locator);
    if (!entries) return std::nullopt;
    std::size_t characters = 0;
    for (const auto& e : *entries) characters += e.name.size() + e.locator.size();
    PackedListing packed;
    packed.reserve(entries->size(), characters);
    for (const auto& e : *entries)
      packed.add(e.name, e.attribute, e.time, e.date, e.size, e.locator);
    return packed;
  }
  // The size and time of the file named `name` (its 8.3 name) in the directory at `locator`,
  // which list_packed gave marked unread with `key` (PackedListing::unread_key), `kept` what
  // that listing kept (PackedListing::kept); nothing when it is no longer there as a file. Only
  // a backend that marks entries answers.
  virtual std::optional<UnreadDetails> read_unread(std::string_view locator, std::string_view name,
                                                   std::uint64_t key, const void* kept) {
    static_cast<void>(locator);
    static_cast<void>(name);
    static_cast<void>(key);
    static_cast<void>(kept);
    return std::nullopt;
  }
  // The attribute byte, time and date of the directory at `locator`, which list_packed gave marked
  // unread with `key` (PackedListing::unread_directory_key) and the attribute byte `listed`;
  // nothing when it is no longer there as a directory. Only a backend that marks entries answers.
  virtual std::optional<UnreadDirectoryDetails> read_unread_directory(std::string_view locator,
                                                                      std::uint8_t listed,
                                                                      std::uint16_t key) {
    static_cast<void>(locator);
    static_cast<void>(listed);
    static_cast<void>(key);
    return std::nullopt;
  }
  // Gives the file at `position` of `listing`, the directory at `locator`, which it marks unread,
  // what read_unread finds of it. A file gone, or no longer a file, since it was listed has
  // nothing left to read: it shows as empty, its time and date 0, as an entry that records none.
  void give_unread(std::string_view locator, PackedListing& listing, std::size_t position) {
    const auto details = read_unread(locator, listing.name(position), listing.unread_key(position),
                                     listing.kept().get());
    if (details)
      listing.set_read(position, details->time, details->date, details->size);
    else
      listing.set_read(position, 0, 0, 0);
  }
  // Gives the directory at `position` of `listing`, which it marks unread and whose own locator is
  // `locator` (its entry's, whole), what read_unread_directory finds of it. A directory gone, or
  // no longer a directory, since it was listed has nothing left to read: it keeps the byte it was
  // listed with, its time and date 0, as an entry that records none.
  void give_unread_directory(std::string_view locator, PackedListing& listing,
                             std::size_t position) {
    const std::uint8_t listed = listing.attribute(position);
    const auto details =
        read_unread_directory(locator, listed, listing.unread_directory_key(position));
    if (details)
      listing.set_read_directory(position, details->attribute, details->time, details->date);
    else
      listing.set_read_directory(position, listed, 0, 0);
  }
};

}  // namespace vaultless
