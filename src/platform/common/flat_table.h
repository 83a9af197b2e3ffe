#pragma once
// An open hash table from small keys to numbers, for look-ups made many times a directory where
// the standard library's maps would allocate a node for each entry and a table for each
// directory: linear probing in one array of slots, kept by its thread from one directory to the
// next. `mixed` is the hash its keys' hashes are made with. Reads and writes no globals; one
// table is for one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vaultless {

// Spreads a word's bits over all of it (the finaliser of MurmurHash3): the tables take their
// slot from the low bits and a check from the high ones.
inline std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// The table. A slot whose key is all zero is free (no key may be), so that a slot of a 12-byte
// key is 16 bytes. `Key` is compared with == and hashed by a `hash_of(const Key&)` declared
// beside it (found by argument-dependent lookup).
template <typename Key>
class FlatTable {
 public:
  // Empty, with room for `expected` entries, at most 2,048 of them, before it grows: sized for
  // all of a directory's names, the tables of a large directory took 1.5 MB where few of its
  // names take a tail.
  void reset(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * std::min<std::size_t>(expected, 2048)) capacity *= 2;
    // Cleared as bytes: a free slot is all zero, and a fill slot by slot was most of a small
    // directory's reset.
    slots_.resize(capacity);
    std::memset(static_cast<void*>(slots_.data()), 0, capacity * sizeof(Slot));
    used_ = 0;
  }
  std::size_t size() const { return used_; }
  std::uint32_t* find(const Key& key) {
    for (std::size_t at = hash_of(key) & (slots_.size() - 1);;
         at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.key == Key{}) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }
  // The key's number, made `initial` where the key is new; valid until the next key is added.
  std::uint32_t& find_or_add(const Key& key, std::uint32_t initial) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    for (std::size_t at = hash_of(key) & (slots_.size() - 1);;
         at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.key == Key{}) {
        slot = Slot{key, initial};
        ++used_;
        return slot.value;
      }
      if (slot.key == key) return slot.value;
    }
  }
  // Lets go of a large table's room, which a thread would otherwise keep for the run.
  void trim() {
    if (slots_.size() > kept_slots) std::vector<Slot>().swap(slots_);
  }

 private:
  static constexpr std::size_t kept_slots = 4096;  // at most this much room kept between uses
  struct Slot {
    Key key{};                // the entry's key
    std::uint32_t value = 0;  // its number
  };
  static_assert(std::is_trivially_copyable_v<Key>, "a slot is cleared as bytes");
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    used_ = 0;
    for (const Slot& slot : old)
      if (!(slot.key == Key{})) find_or_add(slot.key, slot.value);
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  std::size_t used_ = 0;     // the entries held
};

}  // namespace vaultless
