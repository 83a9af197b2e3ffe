#pragma once
// One directory as read from its volume, with what repeated searches of it need ready: each
// entry's compare form, an index by name, and the matches of recent wildcard searches.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/name_pattern.h"
#include "platform/volume.h"

namespace vaultless {

// An entry's name packed for the search's inner loop, which hands out one name per step.
struct ShortName {
  static constexpr std::size_t capacity = 15;  // longer names are read from the entry
  std::array<char, capacity> text{};           // the name, zero-padded
  std::uint8_t length = 0;                     // its length; above capacity: too long to pack
};

// One entry that a search yields: its name at hand, and its place for the rest of its record.
struct Match {
  ShortName name;           // the entry's name
  std::uint32_t place = 0;  // its position in the listing
};

// The entries a search yields, in listing order.
using MatchList = std::vector<Match>;

// An entry of a listing as it is read: its texts lie in the listing, valid while it lives.
struct ListedEntry {
  std::string_view name;       // 8.3 name as DOS shows it
  std::uint8_t attribute = 0;  // DOS attribute byte
  std::uint16_t time = 0;      // DOS packed time of the last write
  std::uint16_t date = 0;      // DOS packed date of the last write
  std::uint32_t size = 0;      // file size in bytes
  std::string_view locator;    // for a directory: the volume's key to list it
};

// A directory's entries; read-only once made, but for the index and the remembered searches.
// The entries are kept packed, a record of fixed size each and their names and locators in one
// store of characters: an entry as the volume hands it is 80 bytes and a text of its own for a
// long locator, and a directory of a million files held 80 MB of them.
class DirectoryListing {
 public:
  explicit DirectoryListing(std::vector<DirectoryEntry> entries);  // "." and ".." dropped

  // The texts are views made from their places as recorded, without substr's test of the
  // place and the code to throw: the transfer area is written from an entry at every step.
  ListedEntry entry(std::uint32_t position) const {
    const Record& r = records_[position];
    const char* const text = texts_.data() + r.text;
    return ListedEntry{std::string_view(text, r.name_length),
                       r.attribute,
                       r.time,
                       r.date,
                       r.size,
                       std::string_view(text + r.name_length, r.locator_length)};
  }
  std::size_t size() const { return records_.size(); }
  // The entries that a wildcard pattern and an attribute mask match; the same list object for a
  // repeated search while it stays among the recent ones.
  std::shared_ptr<const MatchList> wildcard_matches(const NameKey& pattern,
                                                    std::uint8_t search_mask);
  // The entries of one name that an attribute mask matches, into a list of the caller's.
  void named_matches(const NameKey& name, std::uint8_t search_mask, MatchList& into);
  // The first subdirectory of that name.
  std::optional<std::uint32_t> find_directory(const NameKey& name);

  // `guess` when the entry there is named `name` exactly and no two entries share a compare
  // form: then it is the only entry a search for that name can find, and its compare form is the
  // name's. A caller that knows where a name probably stands skips making and looking up its key.
  std::optional<std::uint32_t> sole_entry_named(std::string_view name, std::uint32_t guess);
  const NameKey& key(std::uint32_t position) const { return keys_[position]; }

 private:
  // A remembered wildcard search.
  struct Memo {
    NameKey pattern{};                        // the pattern searched for
    std::uint8_t search_mask = 0;             // its attribute bits (AND 1Eh)
    std::shared_ptr<const MatchList> result;  // what it matched
  };
  // Hash of a compare form.
  struct KeyHash {
    std::size_t operator()(const NameKey& key) const;
  };
  static constexpr std::size_t memo_capacity = 8;        // wildcard searches remembered per listing
  static constexpr std::uint32_t no_entry = UINT32_MAX;  // the end of a chain of equal names

  // An entry as the listing keeps it; its name and then its locator lie in texts_ from `text`.
  struct Record {
    std::uint32_t text = 0;            // where its name starts in texts_
    std::uint32_t size = 0;            // file size in bytes
    std::uint32_t locator_length = 0;  // its locator's length, after the name
    std::uint16_t name_length = 0;     // its name's length
    std::uint16_t time = 0;            // DOS packed time
    std::uint16_t date = 0;            // DOS packed date
    std::uint8_t attribute = 0;        // DOS attribute byte
  };

  std::string_view name_at(std::uint32_t place) const {
    return std::string_view(texts_.data() + records_[place].text, records_[place].name_length);
  }
  Match match_at(std::uint32_t place) const;       // the entry at a place, as a search yields it
  void build_index();                              // the index by name, once
  std::uint32_t first_named(const NameKey& name);  // the first entry of a name, or no_entry

  std::vector<Record> records_;  // the listing in the volume's order, without dot entries
  std::string texts_;            // the records' names and locators
  std::vector<NameKey> keys_;    // each entry's compare form
  // The first entry of each compare form, in an open table by hash (no_entry: a free slot): a
  // table of nodes cost a directory of a million entries some 40 MB and a cache miss a step.
  std::vector<std::uint32_t> first_by_key_;   // a power of two of slots, built on first need
  std::vector<std::uint32_t> next_same_key_;  // the next entry of the same compare form
  bool indexed_ = false;                      // first_by_key_ and next_same_key_ are built
  bool keys_unique_ = false;                  // once indexed: no two entries share a compare form
  std::vector<Memo> memos_;                   // recent wildcard searches, oldest first
};

}  // namespace vaultless
