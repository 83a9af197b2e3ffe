#pragma once
// A file or block device read as a disk image: opened read-only, read with positioned reads,
// every read checked against the length it had when it was opened.

#include <memory>
#include <string>

#include "platform/image_source.h"

namespace vaultless {

// The image file itself.
class ImageFile : public ImageSource {
 public:
  // Opens a regular file or a block device for reading only (no lock, nothing written);
  // nothing, and a message, when it cannot be opened.
  static std::unique_ptr<ImageFile> open(const std::string& path, std::string& error);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The file's length in bytes when it was opened; a device's length from the device.
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  ImageFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

  int descriptor_ = -1;     // the open file, read-only
  std::uint64_t size_ = 0;  // length in bytes at open
};

}  // namespace vaultless
