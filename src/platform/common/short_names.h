#pragma once
// 8.3 aliases of host names (Linux names, and Windows names where the volume keeps no short
// names) by the long-name rule of the FAT file system, and the aliases of one directory:
// unique within it and kept for the whole run. What the rule makes of each name alone
// (`prepare_name`) may be made on any thread, ahead of the directory's `assign`, which gives the
// aliases in order on one.

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaultless {

// The alias a name starts from, before a "~N" tail.
struct BasisName {
  std::string primary;    // at most 8 codes of code page 437, in capitals
  std::string extension;  // at most 3 codes; empty: none
  bool exact = false;     // the host name is this 8.3 name byte for byte
  bool lossless = false;  // the alias gives the name back but for its case
};

BasisName basis_name(std::string_view linux_name);                    // the rule's first steps
std::string tailed_name(const BasisName& basis, std::uint32_t tail);  // tail 0: no "~N"

// A name's hash of 64 bits kept as two halves, so that what holds one packs to 4 bytes.
struct NameHash {
  std::uint32_t high = 0;  // its upper half
  std::uint32_t low = 0;   // its lower half

  static NameHash of(std::uint64_t value) {
    return NameHash{static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value)};
  }
  friend auto operator<=>(const NameHash&, const NameHash&) = default;  // the number's order
};

// A name's alias, made in place: as strings, the aliases of a million names took 32 MB while
// the directory's entries were made. As prepare_name makes it, before the aliases are given, it is
// the name's basis with no tail and what the rule found of the name; assign_prepared makes it the
// alias given in place, so that a directory's names hold no basis beside their aliases.
struct ShortAlias {
  std::array<char, 12> codes{};   // the alias, NAME.EXT at most
  std::uint8_t length : 4 = 0;    // its length; 0: no alias left
  std::uint8_t exact : 1 = 0;     // as prepared: BasisName::exact
  std::uint8_t lossless : 1 = 0;  // as prepared: BasisName::lossless
  std::string_view view() const { return {codes.data(), length}; }
};

ShortAlias prepare_name(std::string_view linux_name);  // on any thread
NameHash name_hash(std::string_view linux_name);       // what the table remembers a name's tail by

// The aliases of one directory, remembered from one listing to the next.
class ShortNameTable {
 public:
  ShortNameTable() = default;
  // A table moved from is left as a new one: its counts go with its words.
  ShortNameTable(ShortNameTable&& other) noexcept;
  ShortNameTable& operator=(ShortNameTable&& other) noexcept;

  // The aliases of the directory's names, given in byte order; "" where none is left.
  std::vector<std::string> assign(const std::vector<std::string_view>& names);
  // The same, from each name's prepare_name, which becomes its alias (length 0: none left), and
  // its name_hash, in the same order.
  void assign_prepared(std::vector<ShortAlias>& names, const std::vector<NameHash>& hashes);

 private:
  // A name's tail, found by the name's hash, while a listing again gives aliases.
  struct KeptTail {
    NameHash hash;           // of the host name
    std::uint32_t tail = 0;  // its alias's tail; 0: the basis itself
    friend auto operator<=>(const KeptTail&, const KeptTail&) = default;
  };
  std::vector<KeptTail> kept_tails() const;  // the tails kept, in order of hash

  // What the names given an alias had, kept for a later listing, as words: each name's hash
  // (its high half, then its low half) in byte order of the names, then the tail of each, or,
  // where fewer than half are not 0, only those that are not, each as its name's place among
  // the kept and its tail (a hash and a tail for each name cost a directory of a million names
  // 12 MB for as long as it was walked). They are made on the thread that reads the directory
  // and let go of on the walk's: in the table itself where they are few, as in most directories,
  // else in one block (two blocks a directory, made on one thread and freed on another, were
  // dear in the C library's heap).
  static constexpr std::size_t inline_words = 48;  // room for 16 names and their tails
  std::uint32_t given_ = 0;                        // names kept
  std::uint32_t others_ = 0;                       // of them, those whose tail is not 0
  std::unique_ptr<std::uint32_t[]> block_;         // the words, where more than inline_words
  std::array<std::uint32_t, inline_words> inline_words_{};  // else the words
  bool all_tails() const { return 2 * others_ >= given_; }  // each name's tail is kept
  std::size_t word_count() const {                          // the words kept
    return 2 * std::size_t{given_} + (all_tails() ? given_ : 2 * std::size_t{others_});
  }
  const std::uint32_t* words() const { return block_ ? block_.get() : inline_words_.data(); }
};

}  // namespace vaultless
