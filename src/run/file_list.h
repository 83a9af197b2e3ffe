#pragma once
// The walk's work area `file_list`: the files of the directory being processed, from element 1,
// each read back as its full path. The directory's path is kept once and each file's name in one
// store of characters, so that a directory of 1,000,000 files costs its names and a little more
// rather than a text of 32 bytes or more for each path. Only every 32nd name's start is kept (the
// start of each cost 4 MB there): the walk reads the paths in order, each from the end of the
// one before, and any other element is found from the start before it. Each name is stored after
// its length, so that neither the step to the next nor the read of one measures a name. The store
// grows by pieces of 64 KiB: a store that grew by doubling held twice its names for a moment and
// kept up to twice them. Kept in this header, as directory_list is, for the walk below the main
// sequence to use. A list is started for a directory, its files added in search order, then read by
// element.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/byte_scan.h"
#include "run/short_copy.h"

namespace vaultless {

class FileList {
 public:
  // The list of `directory`'s files starts anew, empty; the store's pieces are kept for reuse.
  void start(std::string_view directory);
  // The next element holds the file `name` of the directory, up to a '\0' in it.
  void add(std::string_view given);
  // Elements 1 to count() hold files.
  std::size_t count() const { return count_; }
  // Whether a name added since the start holds a code from 1 to 9 (up to its first '\0'): the
  // walk looks through no name for them where none does, as in most directories.
  bool holds_control_code() const { return control_code_; }
  // The full path of element `index` (1 to count()), written into a text kept for it: valid
  // until the next call, and written without an allocation once that text is long enough.
  const std::string& path(std::size_t index);
  // The full path of element `index` as a text of its own; "" for element 0 or one past count().
  std::string operator[](std::size_t index) const;

 private:
  static constexpr std::size_t piece_size = std::size_t{1} << 16;   // a piece's usual bytes
  static constexpr std::size_t most_pieces = std::size_t{1} << 16;  // what 16 bits can number
  static constexpr std::size_t stride = 32;  // names from one kept start to the next
  // A name's length, before it in the store: one byte below long_name, else long_name and four
  // bytes.
  static constexpr std::size_t long_name = 255;
  static std::size_t length_room(std::size_t length) { return length < long_name ? 1 : 5; }
  // One piece of the store, each name in it after its length.
  struct Piece {
    std::unique_ptr<char[]> bytes;  // its characters
    std::size_t capacity = 0;       // how many: piece_size, or one longer name and its length
    std::size_t used = 0;           // how many hold names of this list
  };
  // Where a name lies in the store.
  struct Place {
    std::size_t piece = 0;   // its piece
    std::size_t offset = 0;  // its first character there
  };

  Place place_of(std::size_t index) const;  // from the kept start at or before it
  Place after(Place place) const;           // the place of the name following the one there
  std::string_view name_at(Place place) const;

  std::vector<Piece> pieces_;          // the store, in order of filling
  std::size_t piece_ = 0;              // the piece being filled
  std::size_t fill_ = 0;               // the bytes of it in use
  std::size_t count_ = 0;              // the names added since the start
  std::vector<std::uint32_t> starts_;  // names 1, 1 + stride, ...: piece << 16 | offset
  bool control_code_ = false;          // a name since the start holds a code from 1 to 9
  std::string path_;            // the directory's path and "\", then the last name path() wrote
  std::size_t prefix_ = 0;      // the length of the directory's path and "\"
  std::size_t path_index_ = 0;  // its element; 0: none since the start
  Place path_place_;            // where its name lies
};

inline void FileList::start(std::string_view directory) {
  path_.assign(directory).append(1, '\\');
  prefix_ = path_.size();
  starts_.clear();
  control_code_ = false;
  count_ = 0;
  path_index_ = 0;
  piece_ = 0;
  fill_ = 0;
  for (Piece& piece : pieces_) piece.used = 0;
}

// Inlined in the walk's loop over a directory's files, where the call saved and restored
// registers for every file.
[[gnu::always_inline]] inline void FileList::add(std::string_view given) {
  // A name is what its characters give up to a '\0', as a C string of it reads (an 8.3 entry of
  // an image may hold NULs where blanks belong): each name is kept to its first '\0'. Most hold
  // none, nor a code from 1 to 9, which two words of the name tell, where find called memchr for
  // every file and the walk looked through every name again for those codes.
  const bool low_code = any_byte(
      given, [](std::uint64_t word) { return zero_bytes(word) | bytes_between(word, 0, 10); },
      [](std::uint8_t c) { return c < 10; });
  const std::string_view name = low_code ? given.substr(0, given.find('\0')) : given;
  if (low_code && holds_byte_between<0, 10>(name)) control_code_ = true;
  const std::size_t needed = length_room(name.size()) + name.size();
  // A name starts below offset 64 Ki of its piece, so that its place fits in 32 bits.
  if (piece_ < pieces_.size() &&
      (fill_ >= piece_size || fill_ + needed > pieces_[piece_].capacity)) {
    ++piece_;
    fill_ = 0;
  }
  if (piece_ >= most_pieces) throw std::bad_alloc();  // more than 4 GiB of names
  if (piece_ == pieces_.size() || pieces_[piece_].capacity < needed) {
    const std::size_t capacity = std::max(piece_size, needed);
    Piece piece{std::make_unique_for_overwrite<char[]>(capacity), capacity, 0};
    if (piece_ == pieces_.size())
      pieces_.push_back(std::move(piece));
    else
      pieces_[piece_] = std::move(piece);
  }
  char* at = pieces_[piece_].bytes.get() + fill_;
  if (name.size() < long_name) {
    *at++ = static_cast<char>(name.size());
  } else {
    *at++ = static_cast<char>(long_name);
    const auto length = static_cast<std::uint32_t>(name.size());
    std::memcpy(at, &length, sizeof length);
    at += sizeof length;
  }
  copy_short(at, name);
  if (count_ % stride == 0) starts_.push_back(static_cast<std::uint32_t>(piece_ << 16 | fill_));
  ++count_;
  fill_ += needed;
  pieces_[piece_].used = fill_;
}

inline std::string_view FileList::name_at(Place place) const {
  const char* at = pieces_[place.piece].bytes.get() + place.offset;
  std::size_t length = static_cast<unsigned char>(*at++);
  if (length == long_name) {
    std::uint32_t long_length = 0;
    std::memcpy(&long_length, at, sizeof long_length);
    at += sizeof long_length;
    length = long_length;
  }
  return std::string_view(at, length);
}

inline FileList::Place FileList::after(Place place) const {
  const std::string_view name = name_at(place);
  place.offset =
      static_cast<std::size_t>(name.data() + name.size() - pieces_[place.piece].bytes.get());
  if (place.offset == pieces_[place.piece].used) place = Place{place.piece + 1, 0};
  return place;
}

inline FileList::Place FileList::place_of(std::size_t index) const {
  const std::uint32_t start = starts_[(index - 1) / stride];
  Place place{start >> 16, start & 0xFFFF};
  for (std::size_t at = (index - 1) / stride * stride + 1; at < index; ++at) place = after(place);
  return place;
}

inline const std::string& FileList::path(std::size_t index) {
  path_place_ = path_index_ != 0 && index == path_index_ + 1 ? after(path_place_) : place_of(index);
  path_index_ = index;
  const std::string_view name = name_at(path_place_);
  // A name no longer than the one before is written over it, the text only cut: the names of a
  // directory are mostly of a length, and this is every file's path.
  if (prefix_ + name.size() <= path_.size()) {
    copy_short(path_.data() + prefix_, name);
    path_.resize(prefix_ + name.size());
  } else {
    path_.resize(prefix_);
    path_.append(name);
  }
  return path_;
}

inline std::string FileList::operator[](std::size_t index) const {
  if (index == 0 || index > count()) return std::string();
  return std::string(path_, 0, prefix_).append(name_at(place_of(index)));
}

}  // namespace vaultless
