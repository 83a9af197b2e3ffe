#pragma once
// A directory's entries in the packed form that the DOS services keep and Volume::list_packed
// gives: a backend reserves room, adds each entry (or adds it unnamed and names it later, in
// order), and may mark that it vouches for its names, or that it left a file's size and time
// unread (mark_unread), or a directory's time and date (mark_unread_directory); the DOS services
// then read entries by position, leave some out (keep_if), cut the locators' common start
// (cut_locators), and have the volume read what was left unread (Volume::read_unread,
// Volume::read_unread_directory) before any size, time or date of such an entry, or a directory's
// read-only bit, is shown (set_read, set_read_directory).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace vaultless {

// One entry of a packed listing as it is read; its texts lie in the listing.
struct ListedEntry {
  std::string_view name;       // 8.3 name as DOS shows it
  std::uint8_t attribute = 0;  // DOS attribute byte
  std::uint16_t time = 0;      // DOS packed time of the last write
  std::uint16_t date = 0;      // DOS packed date of the last write
  std::uint32_t size = 0;      // file size in bytes
  std::string_view locator;    // for a directory: the volume's key to list it
};

// A directory's entries packed: a record of 16 bytes each, and their names and locators, in one
// block (the records first, then the texts). The DOS services keep listings in this form; an
// entry as a DirectoryEntry is 80 bytes and texts of its own, and a directory of a million files
// cost 80 MB of them, so a backend that lists large directories makes this form directly. One
// block a listing, not two: the host drive makes its listings on its reading threads and the walk
// lets go of them on its own, where each block freed costs the C library a lock of the arena it
// came from. A name is at most 255 bytes (an 8.3 name is 12); a locator of 65,533 bytes or more
// has its length in the store.
class PackedListing {
 public:
  PackedListing() = default;
  ~PackedListing() { std::free(block_); }
  PackedListing(PackedListing&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        record_capacity_(std::exchange(other.record_capacity_, 0)),
        text_size_(std::exchange(other.text_size_, 0)),
        text_capacity_(std::exchange(other.text_capacity_, 0)),
        located_(std::exchange(other.located_, 0)),
        unique_compare_forms_(std::exchange(other.unique_compare_forms_, false)),
        locators_cut_(std::exchange(other.locators_cut_, false)),
        kept_(std::move(other.kept_)) {}
  PackedListing& operator=(PackedListing&& other) noexcept {
    PackedListing taken(std::move(other));
    swap(taken);
    return *this;
  }
  PackedListing(const PackedListing& other);
  PackedListing& operator=(const PackedListing& other) {
    if (this != &other) {
      PackedListing copy(other);
      swap(copy);
    }
    return *this;
  }

  // Room for `entries` entries whose names and locators hold `characters` characters in all.
  void reserve(std::size_t entries, std::size_t characters) {
    make_room(std::max<std::size_t>(entries, record_capacity_),
              std::max(characters, text_capacity_));
  }
  void add(std::string_view name, std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
           std::uint32_t size, std::string_view locator) {
    add_joined(name, attribute, time, date, size, {locator});
  }
  // The same with the locator in pieces, written one after another: a backend that joins a
  // locator from its directory's and a name makes no text of its own for each.
  void add_joined(std::string_view name, std::uint8_t attribute, std::uint16_t time,
                  std::uint16_t date, std::uint32_t size,
                  std::initializer_list<std::string_view> locator) {
    const std::size_t name_length = std::min<std::size_t>(name.size(), UINT8_MAX);
    const std::size_t locator_length = length_of(locator);
    grow_for(1, name_length + locator_room(locator_length));
    write_texts(append_record(attribute, time, date, size), name.substr(0, name_length), locator,
                locator_length);
  }
  // An entry whose name and locator are given later by name_entry, so that a backend that learns
  // them last need not hold its entries apart meanwhile. Until then the name and locator are "".
  void add_unnamed(std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                   std::uint32_t size) {
    grow_for(1, 0);
    append_record(attribute, time, date, size);
  }
  // The name and locator of an entry that add_unnamed added; the entries are named in order.
  void name_entry(std::size_t position, std::string_view name, std::string_view locator) {
    name_entry_joined(position, name, {locator});
  }
  // The same with the locator in pieces, as add_joined takes it.
  void name_entry_joined(std::size_t position, std::string_view name,
                         std::initializer_list<std::string_view> locator) {
    const std::size_t name_length = std::min<std::size_t>(name.size(), UINT8_MAX);
    const std::size_t locator_length = length_of(locator);
    grow_for(0, name_length + locator_room(locator_length));
    Record& r = records()[position];
    const std::uint16_t mark = r.locator_length;  // a mark given before it was named
    write_texts(r, name.substr(0, name_length), locator, locator_length);
    if (mark >= unread_directory_mark) [[unlikely]]
      keep_mark(r, mark, locator_length);
  }

  std::size_t size() const { return count_; }
  // Views made from the places as recorded, without substr's test of the place and the code to
  // throw: the DOS services' transfer area is written from an entry at every step of a search.
  ListedEntry operator[](std::size_t position) const {
    const Record& r = records()[position];
    const char* const text = texts() + r.text;
    if (r.locator_length < unread_directory_mark)  // a short locator or none, as most have
      return ListedEntry{std::string_view(text, r.name_length),
                         r.attribute,
                         r.time,
                         r.date,
                         r.size,
                         std::string_view(text + r.name_length, r.locator_length)};
    if (r.locator_length == long_locator)
      return ListedEntry{std::string_view(text, r.name_length),
                         r.attribute,
                         r.time,
                         r.date,
                         r.size,
                         locator_of(r)};
    // Left unread: its key is no size, time or date.
    return ListedEntry{std::string_view(text, r.name_length), r.attribute, 0, 0, 0, locator_of(r)};
  }
  // The locator of the entry at `position`, whatever was left unread of it.
  std::string_view locator(std::size_t position) const { return locator_of(records()[position]); }
  std::string_view name(std::size_t position) const {
    const Record& r = records()[position];
    return std::string_view(texts() + r.text, r.name_length);
  }
  std::uint8_t attribute(std::size_t position) const { return records()[position].attribute; }
  // A file whose size and time, or a directory whose time and date, the backend left unread.
  bool unread(std::size_t position) const {
    return static_cast<std::uint16_t>(records()[position].locator_length - unread_directory_mark) <=
           unread_mark - unread_directory_mark;
  }
  // A file whose size and time the backend left unread: its attribute byte alone was needed
  // (a walk counts the size of archive files only). Its record's size, time and date hold the
  // backend's key of the file (unread_key) until set_read() gives them; read as an entry, they
  // are 0.
  bool unread_file(std::size_t position) const {
    return records()[position].locator_length == unread_mark;
  }
  // A directory whose time and date the backend left unread, and maybe its read-only bit (which
  // is then 0 in its attribute byte): its other bits were known without them, and a walk looks at
  // no more. Its record's size and time hold where its locator lies, its date the backend's key
  // of it (unread_directory_key), until set_read_directory() gives them; read as an entry, its
  // size, time and date are 0.
  bool unread_directory(std::size_t position) const {
    return records()[position].locator_length == unread_directory_mark;
  }
  // Marks the file at `position`, which has no locator, as left unread (before or after it is
  // named), with the backend's key of it.
  void mark_unread(std::size_t position, std::uint64_t key) {
    Record& r = records()[position];
    r.size = static_cast<std::uint32_t>(key >> 32);
    r.time = static_cast<std::uint16_t>(key >> 16);
    r.date = static_cast<std::uint16_t>(key);
    r.locator_length = unread_mark;
  }
  // The key mark_unread() was given.
  std::uint64_t unread_key(std::size_t position) const {
    const Record& r = records()[position];
    return std::uint64_t{r.size} << 32 | std::uint64_t{r.time} << 16 | r.date;
  }
  // The size and time of a file left unread, as the volume read them later.
  void set_read(std::size_t position, std::uint16_t time, std::uint16_t date, std::uint32_t size) {
    Record& r = records()[position];
    r.time = time;
    r.date = date;
    r.size = size;
    r.locator_length = 0;
  }
  // Marks the directory at `position` as left unread (before or after it is named, its locator
  // with its name), with the backend's key of it.
  void mark_unread_directory(std::size_t position, std::uint16_t key) {
    Record& r = records()[position];
    if (r.locator_length == unread_directory_mark) {
      r.date = key;
      return;
    }
    mark_directory(r, key);
  }
  // The key mark_unread_directory() was given.
  std::uint16_t unread_directory_key(std::size_t position) const {
    return records()[position].date;
  }
  // The attribute byte, time and date of a directory left unread, as the volume read them later;
  // its size is 0.
  void set_read_directory(std::size_t position, std::uint8_t attribute, std::uint16_t time,
                          std::uint16_t date) {
    Record& r = records()[position];
    r.locator_length = r.time != 0 ? long_locator : static_cast<std::uint16_t>(r.size);
    r.attribute = attribute;
    r.time = time;
    r.date = date;
    r.size = 0;
  }
  // What the backend keeps, where some file is left unread, to read it as the listing named it
  // (a host drive: the directory's aliases); shared by the listing's copies, let go with them.
  const std::shared_ptr<void>& kept() const { return kept_; }
  void set_kept(std::shared_ptr<void> kept) { kept_ = std::move(kept); }
  // Whether any entry is marked unread.
  bool any_unread() const {
    for (std::size_t i = 0; i < count_; ++i)
      if (unread(i)) return true;
    return false;
  }
  // Whether any file is marked unread.
  bool any_file_unread() const {
    for (std::size_t i = 0; i < count_; ++i)
      if (unread_file(i)) return true;
    return false;
  }
  // Whether cut_locators() has cut its locators: a directory's entries' locators then hold what
  // follows the directory's own.
  bool locators_cut() const { return locators_cut_; }
  // Whether the backend vouches that its names are 8.3 names as an alias rule makes them: no two
  // share a compare form (the 11 capitals a DOS search compares), and none holds a wildcard
  // ("*" or "?"). Then a name found where it was expected is the only one of its form, and holds
  // no wildcard itself: the DOS services need no index of the forms to be sure of the first, nor
  // to test a probed name that is found so for the second. A backend that cannot (a FAT image,
  // whose directories may be damaged) leaves it false.
  bool unique_compare_forms() const { return unique_compare_forms_; }
  void set_unique_compare_forms(bool unique) { unique_compare_forms_ = unique; }

  // Only the entries for which keep(position) holds stay, in their order.
  template <class Keep>
  void keep_if(Keep keep) {
    std::size_t kept = 0;
    Record* const all = records();
    for (std::size_t i = 0; i < count_; ++i)
      if (keep(i)) all[kept++] = all[i];
    count_ = static_cast<std::uint32_t>(kept);
  }
  // Every locator that is not empty loses its first `length` characters, which the caller knows
  // to be the same in all. The store is written again in place, front to back: no entry's text
  // grows, and each lies after the one before. The block is made smaller where that gives back a
  // quarter of it or more (a chain of deep directories holds the depth squared in locators
  // otherwise); less is left, not worth a call of the C library for each listing. A listing of
  // files alone (most) has nothing to cut.
  void cut_locators(std::size_t length);

 private:
  static constexpr std::uint16_t long_locator = UINT16_MAX;  // locator_length of a long one
  // locator_length of a file left unread, whose locator is empty.
  static constexpr std::uint16_t unread_mark = UINT16_MAX - 1;
  // locator_length of a directory left unread, whose locator's length is its record's size and
  // lies `time` bytes after its name (0, or 4 after a long one's length in the store); a locator
  // this long or longer is kept as a long one.
  static constexpr std::uint16_t unread_directory_mark = UINT16_MAX - 2;
  // An entry; its name and then its locator lie in the texts from `text`.
  struct Record {
    std::uint32_t text = 0;            // where its name starts in the texts
    std::uint32_t size = 0;            // file size in bytes
    std::uint16_t time = 0;            // DOS packed time
    std::uint16_t date = 0;            // DOS packed date
    std::uint16_t locator_length = 0;  // its locator's length, after the name; long_locator: the
                                       // length is the 4 bytes after the name, then the locator;
                                       // unread_mark: no locator, size and time left unread;
                                       // unread_directory_mark: time and date left unread
    std::uint8_t name_length = 0;      // its name's length
    std::uint8_t attribute = 0;        // DOS attribute byte
  };
  static_assert(sizeof(Record) == 16);

  Record* records() const { return reinterpret_cast<Record*>(block_); }
  char* texts() const { return block_ + record_capacity_ * sizeof(Record); }
  void swap(PackedListing& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(count_, other.count_);
    std::swap(record_capacity_, other.record_capacity_);
    std::swap(text_size_, other.text_size_);
    std::swap(text_capacity_, other.text_capacity_);
    std::swap(located_, other.located_);
    std::swap(unique_compare_forms_, other.unique_compare_forms_);
    std::swap(locators_cut_, other.locators_cut_);
    std::swap(kept_, other.kept_);
  }
  static std::size_t length_of(std::initializer_list<std::string_view> pieces) {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    return length;
  }
  // The characters that a locator of `length` takes in the store.
  static std::size_t locator_room(std::size_t length) {
    return length + (length >= unread_directory_mark ? sizeof(std::uint32_t) : 0);
  }
  // The next record, its texts still to be written; grow_for has made its room.
  Record& append_record(std::uint8_t attribute, std::uint16_t time, std::uint16_t date,
                        std::uint32_t size) {
    Record& r = records()[count_++];
    r = Record{};
    r.attribute = attribute;
    r.time = time;
    r.date = date;
    r.size = size;
    return r;
  }
  // Room for `entries` more records and `characters` more characters, at least doubling what
  // grows, as a vector does.
  void grow_for(std::size_t entries, std::size_t characters) {
    const std::size_t records_needed = count_ + entries;
    const std::size_t texts_needed = text_size_ + characters;
    if (records_needed <= record_capacity_ && texts_needed <= text_capacity_) return;
    make_room(
        records_needed <= record_capacity_ ? record_capacity_
                                           : std::max<std::size_t>(records_needed, 2 * count_),
        texts_needed <= text_capacity_ ? text_capacity_ : std::max(texts_needed, 2 * text_size_));
  }
  // The block made for `records` records and `characters` characters, what it holds kept; the
  // texts move only when the records' room changes.
  void make_room(std::size_t records, std::size_t characters);
  // The entry's name, then its locator of `locator_length` characters in all from its pieces.
  void write_texts(Record& r, std::string_view name,
                   std::initializer_list<std::string_view> locator, std::size_t locator_length) {
    char* const store = texts();
    r.text = static_cast<std::uint32_t>(text_size_);
    r.name_length = static_cast<std::uint8_t>(name.size());
    std::memcpy(store + text_size_, name.data(), name.size());
    text_size_ += name.size();
    if (locator_length >= unread_directory_mark) {
      const auto length = static_cast<std::uint32_t>(locator_length);
      std::memcpy(store + text_size_, &length, sizeof length);
      text_size_ += sizeof length;
      r.locator_length = long_locator;
    } else {
      r.locator_length = static_cast<std::uint16_t>(locator_length);
    }
    if (locator_length == 0) return;
    for (const std::string_view piece : locator) {
      if (!piece.empty()) std::memcpy(store + text_size_, piece.data(), piece.size());
      text_size_ += piece.size();
    }
    ++located_;
  }
  // The mark `mark` given to `r` before it was named with a locator of `locator_length`, set again
  // after its texts were written: out of line, so that naming the entries of a large directory
  // (most not marked) stays a few stores each.
  void keep_mark(Record& r, std::uint16_t mark, std::size_t locator_length) const;
  // Marks a directory's record, named or not, as left unread, with the backend's key of it.
  void mark_directory(Record& r, std::uint16_t key) const {
    if (r.locator_length == long_locator) {
      std::uint32_t length = 0;
      std::memcpy(&length, texts() + r.text + r.name_length, sizeof length);
      r.size = length;
      r.time = sizeof length;
    } else {
      r.size = r.locator_length;
      r.time = 0;
    }
    r.date = key;
    r.locator_length = unread_directory_mark;
  }
  std::string_view locator_of(const Record& r) const {
    const char* const after_name = texts() + r.text + r.name_length;
    if (r.locator_length < unread_directory_mark)
      return std::string_view(after_name, r.locator_length);
    if (r.locator_length == unread_mark) return {};
    if (r.locator_length == unread_directory_mark)
      return std::string_view(after_name + r.time, r.size);
    std::uint32_t length = 0;
    std::memcpy(&length, after_name, sizeof length);
    return std::string_view(after_name + sizeof length, length);
  }

  char* block_ = nullptr;    // malloc's: record_capacity_ records, then text_capacity_ characters
  std::uint32_t count_ = 0;  // the entries, in the volume's order
  std::uint32_t record_capacity_ = 0;  // the records the block has room for
  std::size_t text_size_ = 0;          // the characters of their names and locators
  std::size_t text_capacity_ = 0;      // the characters the block has room for
  std::size_t located_ = 0;  // entries given a locator that is not empty (some may be left out)
  bool unique_compare_forms_ = false;  // the backend vouches for it (unique_compare_forms())
  bool locators_cut_ = false;          // cut_locators() has cut them (locators_cut())
  std::shared_ptr<void> kept_;         // the backend's, for its files left unread (kept())
};

}  // namespace vaultless
