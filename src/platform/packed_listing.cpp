/*
 * Copies a packed listing, closes up its texts after a cut, and resizes the block that holds both.
 * Records keep offsets into the texts, not pointers, so they stay valid when the block moves,
 * while pointers taken from it do not. Copying gets its room through reserve, and cutting may end
 * by giving some back; both go through make_room.
 */
#include "platform/packed_listing.h"

#include <new>

namespace vaultless {

PackedListing::PackedListing(const PackedListing& other) {
  reserve(other.count_, other.text_size_);
  if (other.count_ > 0) std::memcpy(records(), other.records(), other.count_ * sizeof(Record));
  if (other.text_size_ > 0) std::memcpy(texts(), other.texts(), other.text_size_);
  count_ = other.count_;
  text_size_ = other.text_size_;
  located_ = other.located_;
  unique_compare_forms_ = other.unique_compare_forms_;
  locators_cut_ = other.locators_cut_;
  kept_ = other.kept_;
}

// write_texts has just overwritten locator_length, so the mark is put back, except on a file that
// was given a locator. A directory's key is still in its date.
void PackedListing::keep_mark(Record& r, std::uint16_t mark, std::size_t locator_length) const {
  if (mark == unread_mark && locator_length == 0) r.locator_length = unread_mark;
  if (mark == unread_directory_mark) mark_directory(r, r.date);
}

void PackedListing::cut_locators(std::size_t length) {
  // Set before the early return, so a listing without locators reports the cut too.
  if (length > 0) locators_cut_ = true;
  if (located_ == 0) return;
  std::size_t to = 0;
  char* const store = texts();
  Record* const all = records();
  for (std::size_t i = 0; i < count_; ++i) {
    Record& r = all[i];
    const std::string_view locator = locator_of(r);
    const std::size_t from = r.text;
    if (locator.empty() && from == to) {  // an entry that stays where it is (most are files)
      to += r.name_length;
      continue;
    }
    const std::size_t cut = locator.empty() ? 0 : length;
    const std::size_t rest = locator.size() - cut;
    const char* const rest_at = locator.data() + cut;
    std::memmove(store + to, store + from, r.name_length);
    r.text = static_cast<std::uint32_t>(to);
    to += r.name_length;
    if (r.locator_length == unread_mark) {  // a file left unread keeps its mark
      to += rest;
      continue;
    }
    const bool unread_directory = r.locator_length == unread_directory_mark;
    // A cut can turn a long locator short: 70,000 less 10,000 leaves 60,000, which fits the
    // record, so the 4 length bytes go.
    if (rest >= unread_directory_mark) {
      const auto length32 = static_cast<std::uint32_t>(rest);
      std::memmove(store + to + sizeof length32, rest_at, rest);
      std::memcpy(store + to, &length32, sizeof length32);
      to += sizeof length32;
      r.locator_length = long_locator;
    } else {
      std::memmove(store + to, rest_at, rest);
      r.locator_length = static_cast<std::uint16_t>(rest);
    }
    // Comes last because mark_directory reads the length just stored.
    if (unread_directory) mark_directory(r, r.date);  // it keeps its mark and key
    to += rest;
  }
  text_size_ = to;
  const std::size_t block = record_capacity_ * sizeof(Record) + text_capacity_;
  // With 100 records (1,600 bytes) and room for 2,400 characters, 1,400 in use leaves 1,000 of
  // 4,000 free: just enough to shrink.
  if (4 * (text_capacity_ - to) >= block && block > 0) make_room(record_capacity_, to);
}

void PackedListing::make_room(std::size_t records, std::size_t characters) {
  const std::size_t bytes = records * sizeof(Record) + characters;
  if (records == record_capacity_) {
    if (characters != text_capacity_) {
      void* const grown = std::realloc(block_, bytes == 0 ? 1 : bytes);
      if (grown == nullptr) throw std::bad_alloc();
      block_ = static_cast<char*>(grown);
      text_capacity_ = characters;
    }
    return;
  }
  char* const made = static_cast<char*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (made == nullptr) throw std::bad_alloc();
  if (count_ > 0) std::memcpy(made, block_, count_ * sizeof(Record));
  // texts() still finds the old texts, as record_capacity_ changes only below.
  if (text_size_ > 0) std::memcpy(made + records * sizeof(Record), texts(), text_size_);
  std::free(block_);
  block_ = made;
  record_capacity_ = static_cast<std::uint32_t>(records);
  text_capacity_ = characters;
}

}  // namespace vaultless
