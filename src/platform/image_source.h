#pragma once
// A disk image as the FAT reader sees it: a read-only run of bytes with a length. Backends: the
// image file itself (common/image_file.h), and the containers that emulators, archives and
// forensic tools keep disks in (containers/). The drive map opens the file, finds the
// container, and hands the FAT reader the bytes of the disk inside.

#include <cstdint>
#include <span>

namespace vaultless {

// The bytes of one disk, addressed from its first byte. Nothing is ever written through it.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The disk's length in bytes.
  virtual std::uint64_t size() const = 0;
  // Fills out from offset; false when any of it lies past the end or cannot be read.
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

}  // namespace vaultless
