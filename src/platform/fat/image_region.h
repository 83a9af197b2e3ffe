#pragma once
// The part of a disk image that one volume occupies. Every read is checked against both the
// window and the image; nothing is ever written.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/image_source.h"

namespace vaultless {

// A window of the image: the bytes of one volume, addressed from the volume's first byte.
class ImageRegion {
 public:
  ImageRegion(std::shared_ptr<const ImageSource> image, std::uint64_t offset, std::uint64_t length);

  // Bytes of the window that the image really holds.
  std::uint64_t length() const { return length_; }
  // Fills out from offset within the window; false when any of it lies outside.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  std::shared_ptr<const ImageSource> image_;  // the image the window looks into
  std::uint64_t offset_ = 0;                  // where the window starts in the image
  std::uint64_t length_ = 0;                  // window length, cut at the end of the image
};

}  // namespace vaultless
