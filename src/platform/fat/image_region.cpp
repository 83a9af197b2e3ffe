/*
 * Confines reads to one volume's window of an image and shifts them to image offsets.
 */
#include "platform/fat/image_region.h"

#include <algorithm>

namespace vaultless {

ImageRegion::ImageRegion(std::shared_ptr<const ImageSource> image, std::uint64_t offset,
                         std::uint64_t length)
    : image_(std::move(image)), offset_(offset) {
  const std::uint64_t available = offset_ < image_->size() ? image_->size() - offset_ : 0;
  length_ = std::min(length, available);
}

bool ImageRegion::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Testing offset first keeps the subtraction from wrapping; a sum of offset and size could
  // overflow.
  if (offset > length_ || out.size() > length_ - offset) return false;
  return image_->read(offset_ + offset, out);
}

}  // namespace vaultless
