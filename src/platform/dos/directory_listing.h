#pragma once
// One directory as read from its volume, with what repeated searches of it need ready: an index
// by the entries' compare forms, and the matches of recent wildcard searches.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/text_prefix.h"
#include "platform/dos/name_pattern.h"
#include "platform/packed_listing.h"
#include "platform/volume.h"

namespace vaultless {

// One entry that a search yields, by its place in the listing. Its name is read from the listing
// at each step: a name kept in each match made it 20 bytes, and the walk's two searches of a
// directory of a million files 40 MB.
struct Match {
  std::uint32_t place = 0;  // its position in the listing
};

// The entries a search yields, in listing order.
using MatchList = std::vector<Match>;

// A directory's entries; read-only once made, but for the index and the remembered searches.
// The entries are kept packed, as the volume gave them.
class DirectoryListing {
 public:
  explicit DirectoryListing(PackedListing entries);  // "." and ".." dropped
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The entry at `position`; the size and time of a file its volume left unread, and the time,
  // date and read-only bit of a directory so left, are read from the volume first (once), so that
  // no caller sees a size, time, date or byte that was not read.
  ListedEntry entry(std::uint32_t position) const {
    if (entries_.unread(position)) read_unread(position);
    return entries_[position];
  }
  // Its attribute byte whole: a directory's read-only bit its volume left unread is read first.
  std::uint8_t whole_attribute(std::uint32_t position) const {
    if (entries_.unread_directory(position)) read_unread(position);
    return entries_.attribute(position);
  }
  // The bits `bits` of its attribute byte: read first only where they hold a bit left unread
  // (a directory's read-only bit), so that a question of known bits reads nothing.
  std::uint8_t attribute_bits_of(std::uint32_t position, std::uint8_t bits) const {
    return static_cast<std::uint8_t>(((bits & attribute_bits::read_only) != 0
                                          ? whole_attribute(position)
                                          : entries_.attribute(position)) &
                                     bits);
  }
  // Its locator, nothing read: what a directory is listed by is never left unread.
  std::string_view locator_at(std::uint32_t position) const { return entries_.locator(position); }
  // The volume the listing came from, which it asks for what was left unread, and the
  // directory's locator `own` there, kept as what follows the locator `parent_own` of the listing
  // `parent` (null for the root) and a '/' where it is a path below it, as a host drive's are:
  // kept whole in each listing, the locators of a chain of deep directories held the depth
  // squared.
  void set_origin(Volume& volume, std::shared_ptr<const DirectoryListing> parent,
                  std::string_view own, std::string_view parent_own);
  std::string locator() const;  // the directory's locator on its volume, as set_origin gave it
  // Its attribute byte alone, its texts not looked at: every entry a search passes is tested. A
  // directory's read-only bit may be left unread (0 here), which no search's mask looks at.
  std::uint8_t attribute(std::uint32_t position) const { return entries_.attribute(position); }
  std::size_t size() const { return entries_.size(); }
  std::string_view name_at(std::uint32_t place) const { return entries_.name(place); }
  // The volume vouches that no two names share a compare form and none holds a wildcard.
  bool vouched_names() const { return entries_.unique_compare_forms(); }
  // The entries that a wildcard pattern and an attribute mask match; the same list object for a
  // repeated search while it stays among the recent ones.
  std::shared_ptr<const MatchList> wildcard_matches(const NameKey& pattern,
                                                    std::uint8_t search_mask);
  // The entries of one name that an attribute mask matches, into a list of the caller's.
  void named_matches(const NameKey& name, std::uint8_t search_mask, MatchList& into);
  // The first subdirectory of that name. Where the volume vouches for unique compare forms, the
  // subdirectory after the one found last is tried first: the walk enters a directory's
  // subdirectories in listing order, and the index of every name is then never built.
  std::optional<std::uint32_t> find_directory(const NameKey& name);

  // `guess` when the entry there is named `name` exactly and no two entries share a compare
  // form (as the volume vouches, or as the index finds): then it is the only entry a search for
  // that name can find, and its compare form is the name's. A caller that knows where a name
  // probably stands skips making and looking up its key.
  // Inline: the walk's every probe and search by name asks.
  std::optional<std::uint32_t> sole_entry_named(std::string_view name, std::uint32_t guess) {
    if (guess >= entries_.size() || !same_text(name_at(guess), name)) return std::nullopt;
    if (!entries_.unique_compare_forms() && !keys_unique()) return std::nullopt;
    return guess;
  }
  // The compare form of an entry's name, made from it: kept for every entry, the forms cost a
  // directory of a million entries 11 MB.
  NameKey key(std::uint32_t position) const { return name_key(entries_.name(position)); }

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

  void read_unread(std::uint32_t position) const;  // the volume's details of the entry
  Match match_at(std::uint32_t place) const;       // the entry at a place, as a search yields it
  void build_index();                              // the index by name, once
  bool keys_unique();  // no two entries share a compare form, as the index finds
  std::uint32_t first_named(const NameKey& name);  // the first entry of a name, or no_entry
  // The subdirectory of that name when it is the next one from directory_guess_ on, within the
  // steps left; the listing's compare forms are unique.
  std::optional<std::uint32_t> guessed_directory(const NameKey& name);
  std::uint32_t next_named(std::uint32_t place) const {  // the next entry of its compare form
    return next_same_key_.empty() ? no_entry : next_same_key_[place];
  }

  // The listing in the volume's order, without dot entries; its entries left unread are given
  // their size and time when first read.
  mutable PackedListing entries_;
  Volume* origin_ = nullptr;  // the volume it came from; null: none given
  // The listing of the directory above, where the locator is kept as what follows its own.
  // (mutable: let go of one link at a time by the listing below)
  mutable std::shared_ptr<const DirectoryListing> parent_;
  std::string locator_part_;  // the locator after the parent's and a '/'; the whole without one
  // The first entry of each compare form, in an open table by hash: a table of nodes cost a
  // directory of a million entries some 40 MB and a cache miss a step. A slot holds the entry's
  // place plus one in its low place_bits_ bits (0: a free slot) and the top of its compare
  // form's hash in the others, so that a probe seldom makes the form of another entry's name.
  std::vector<std::uint32_t> first_by_key_;  // a power of two of slots, built on first need
  unsigned place_bits_ = 0;                  // the bits of a slot that hold the place
  // The next entry of the same compare form; empty while no two entries share one, as in most
  // directories.
  std::vector<std::uint32_t> next_same_key_;
  bool indexed_ = false;               // first_by_key_ and next_same_key_ are built
  bool keys_unique_ = false;           // once indexed: no two entries share a compare form
  std::vector<Memo> memos_;            // recent wildcard searches, oldest first
  std::uint32_t directory_guess_ = 0;  // where the subdirectory looked up next probably stands
  // The entries the guesses may still pass over: twice the listing, so that guesses in listing
  // order always have room and guesses in any other order cost no more than the index.
  std::size_t guess_steps_left_ = 0;
};

}  // namespace vaultless
