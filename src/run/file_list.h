#pragma once
// The walk's work area `file_list`: the files of the directory being processed, from element 1,
// each read back as its full path. The directory's path is kept once and each file's name in one
// store of characters, so that a directory of 1,000,000 files costs its names and four bytes a
// file rather than a text of 32 bytes or more for each path. The store grows by pieces of 64 KiB:
// a store that grew by doubling held twice its names for a moment and kept up to twice them.
// Kept in this header, as directory_list is, for the walk below the main sequence to use.
// A list is started for a directory, its files added in search order, then read by element.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace vaultless {

class FileList {
 public:
  // The list of `directory`'s files starts anew, empty; the store's pieces are kept for reuse.
  void start(std::string_view directory);
  // The next element holds the file `name` of the directory (a DOS name: it holds no '\0').
  void add(std::string_view name);
  // Elements 1 to count() hold files.
  std::size_t count() const { return starts_.size(); }
  // The full path of element `index` (1 to count()), written into a text kept for it: valid
  // until the next call, and written without an allocation once that text is long enough.
  const std::string& path(std::size_t index);
  // The full path of element `index` as a text of its own; "" for element 0 or one past count().
  std::string operator[](std::size_t index) const;

 private:
  static constexpr std::size_t piece_size = std::size_t{1} << 16;   // a piece's usual bytes
  static constexpr std::size_t most_pieces = std::size_t{1} << 16;  // what 16 bits can number
  // One piece of the store, each name in it followed by '\0'.
  struct Piece {
    std::unique_ptr<char[]> bytes;  // its characters
    std::size_t capacity = 0;       // how many: piece_size, or one longer name and its '\0'
  };

  std::string_view name(std::size_t index) const;

  std::string directory_;              // the directory's path
  std::vector<Piece> pieces_;          // the store, in order of filling
  std::size_t piece_ = 0;              // the piece being filled
  std::size_t fill_ = 0;               // the bytes of it in use
  std::vector<std::uint32_t> starts_;  // element i's name: piece << 16 | offset, at i - 1
  std::string path_;                   // the last path written by path()
};

inline void FileList::start(std::string_view directory) {
  directory_.assign(directory);
  starts_.clear();
  piece_ = 0;
  fill_ = 0;
}

inline void FileList::add(std::string_view name) {
  const std::size_t needed = name.size() + 1;
  // A name starts below offset 64 Ki of its piece, so that its place fits in 32 bits.
  if (piece_ < pieces_.size() &&
      (fill_ >= piece_size || fill_ + needed > pieces_[piece_].capacity)) {
    ++piece_;
    fill_ = 0;
  }
  if (piece_ >= most_pieces) throw std::bad_alloc();  // more than 4 GiB of names
  if (piece_ == pieces_.size() || pieces_[piece_].capacity < needed) {
    const std::size_t capacity = std::max(piece_size, needed);
    Piece piece{std::make_unique_for_overwrite<char[]>(capacity), capacity};
    if (piece_ == pieces_.size())
      pieces_.push_back(std::move(piece));
    else
      pieces_[piece_] = std::move(piece);
  }
  char* at = pieces_[piece_].bytes.get() + fill_;
  std::copy(name.begin(), name.end(), at);
  at[name.size()] = '\0';
  starts_.push_back(static_cast<std::uint32_t>(piece_ << 16 | fill_));
  fill_ += needed;
}

inline std::string_view FileList::name(std::size_t index) const {
  const std::uint32_t start = starts_[index - 1];
  return std::string_view(pieces_[start >> 16].bytes.get() + (start & 0xFFFF));
}

inline const std::string& FileList::path(std::size_t index) {
  const std::string_view own = name(index);
  path_.assign(directory_).append(1, '\\').append(own);
  return path_;
}

inline std::string FileList::operator[](std::size_t index) const {
  if (index == 0 || index > count()) return std::string();
  return std::string(directory_).append(1, '\\').append(name(index));
}

}  // namespace vaultless
