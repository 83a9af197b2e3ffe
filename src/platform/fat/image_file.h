#pragma once
// A disk image opened read-only, and the part of it that one volume occupies. Every read is
// checked against both bounds; nothing is ever written.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vaultless {

// The image file itself, read with positioned reads.
class ImageFile {
 public:
  // Opens the file for reading only; nothing, and a message, when it cannot be opened.
  static std::unique_ptr<ImageFile> open(const std::string& path, std::string& error);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The file's length in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // Fills out from offset; false when any of it lies past the end or the read fails.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  ImageFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

  int descriptor_ = -1;     // the open file, read-only
  std::uint64_t size_ = 0;  // length in bytes at open
};

// A window of the image: the bytes of one volume, addressed from the volume's first byte.
class ImageRegion {
 public:
  ImageRegion(std::shared_ptr<const ImageFile> file, std::uint64_t offset, std::uint64_t length);

  // Bytes of the window that the file really holds.
  std::uint64_t length() const { return length_; }
  // Fills out from offset within the window; false when any of it lies outside.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  std::shared_ptr<const ImageFile> file_;  // the image the window looks into
  std::uint64_t offset_ = 0;               // where the window starts in the file
  std::uint64_t length_ = 0;               // window length, cut at the end of the file
};

}  // namespace vaultless
