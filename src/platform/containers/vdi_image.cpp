/*
 * Serves the disk inside a VDI image that is itself read through another ImageSource.
 * open_vdi_image checks the header and the whole block map first and only then builds a VdiImage,
 * so read can divide by the block length and index the map without checking them again. Each read
 * is split at block boundaries, and the map entry of each block decides whether its piece is zeros
 * or comes from the file. The object's fields stay as constructed, so reads share no changing
 * state.
 */
#include "platform/containers/vdi_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

// Where the fields of a version 1.1 header lie in the file.
namespace field {
constexpr std::size_t signature = 0x40;
constexpr std::size_t version = 0x44;
constexpr std::size_t header_size = 0x48;
constexpr std::size_t image_type = 0x4C;
constexpr std::size_t blocks_offset = 0x154;
constexpr std::size_t data_offset = 0x158;
constexpr std::size_t disk_bytes = 0x170;
constexpr std::size_t block_bytes = 0x178;
constexpr std::size_t block_extra = 0x17C;
constexpr std::size_t block_count = 0x180;
constexpr std::size_t end = 0x188;  // the fields above all lie before this
}  // namespace field

constexpr std::uint32_t signature = 0xBEDA107F;
constexpr std::uint32_t version_1_1 = 0x00010001;
constexpr std::uint32_t type_normal = 1;
constexpr std::uint32_t type_fixed = 2;
constexpr std::uint32_t type_undo = 3;
constexpr std::uint32_t type_differencing = 4;
constexpr std::uint32_t block_free = 0xFFFFFFFF;  // never written: reads as zeros
constexpr std::uint32_t block_zero = 0xFFFFFFFE;  // discarded: reads as zeros
// 256 MiB, the bound for both a block's length and the extra bytes before its data.
constexpr std::uint32_t largest_block = 256u << 20;

class VdiImage : public ImageSource {
 public:
  // Takes its values as already checked: block_bytes must not be zero, and map needs an entry for
  // every block that disk_bytes reaches.
  VdiImage(std::shared_ptr<const ImageSource> file, std::vector<std::uint32_t> map,
           std::uint64_t disk_bytes, std::uint32_t block_bytes, std::uint64_t data_offset,
           std::uint32_t block_extra)
      : file_(std::move(file)),
        map_(std::move(map)),
        disk_bytes_(disk_bytes),
        block_bytes_(block_bytes),
        data_offset_(data_offset),
        block_extra_(block_extra) {}

  std::uint64_t size() const override { return disk_bytes_; }

  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Compares by subtraction because offset + out.size() could wrap; an empty read exactly at the
    // disk's end succeeds.
    if (offset > disk_bytes_ || out.size() > disk_bytes_ - offset) return false;
    std::size_t done = 0;
    // One block per turn, since neighbours on the disk may lie apart in the file. With 1 MiB
    // blocks, 4096 bytes from offset 1046528 become 2048 bytes at the end of block 0 and 2048 at
    // the start of block 1.
    while (done < out.size()) {
      const std::uint64_t at = offset + done;
      const std::uint64_t index = at / block_bytes_;
      const std::uint64_t within = at % block_bytes_;
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(block_bytes_ - within, out.size() - done));
      const std::uint32_t entry = map_[index];
      const std::span<std::uint8_t> part = out.subspan(done, piece);
      if (entry == block_free || entry == block_zero) {
        std::fill(part.begin(), part.end(), 0);
      } else {
        // The sum in brackets is 64-bit, so the product cannot wrap. With data_offset_ 2097152, 1
        // MiB blocks, 512 extra bytes and entry 3, place is 2097152 + 3 * 1049088 + 512 = 5244928.
        const std::uint64_t place =
            data_offset_ + entry * (std::uint64_t{block_extra_} + block_bytes_) + block_extra_;
        if (!file_->read(place + within, part)) return false;
      }
      done += piece;
    }
    return true;
  }

 private:
  std::shared_ptr<const ImageSource> file_;  // the VDI file
  std::vector<std::uint32_t> map_;           // block of the disk -> block in the file
  std::uint64_t disk_bytes_ = 0;             // the disk's length
  std::uint32_t block_bytes_ = 0;            // a block's length, a power of two
  std::uint64_t data_offset_ = 0;            // where block 0 of the file starts
  std::uint32_t block_extra_ = 0;            // bytes before each block's data
};

bool power_of_two(std::uint32_t value) {
  // Clearing the lowest set bit leaves nothing only when there was just one: 4096 & 4095 is 0, but
  // 6 & 5 is 4. Zero would pass that test, so it is excluded first.
  return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

// Every nullptr return sets error first; on success error is left as it was.
std::unique_ptr<ImageSource> open_vdi_image(std::shared_ptr<const ImageSource> file,
                                            std::string& error) {
  std::array<std::uint8_t, field::end> header{};
  if (!file->read(0, header)) {
    error = "VDI header is cut short";
    return nullptr;
  }
  const std::uint8_t* h = header.data();
  if (read_le32(h + field::signature) != signature) {
    error = "not a VDI image";
    return nullptr;
  }
  if (read_le32(h + field::version) != version_1_1 || read_le32(h + field::header_size) < 0x180) {
    error = "VDI header version is not 1.1";
    return nullptr;
  }
  const std::uint32_t type = read_le32(h + field::image_type);
  if (type == type_differencing || type == type_undo) {
    // qemu-img reads such an image as if it had no parent, so only VirtualBox's own tool
    // makes one whole image of it.
    error =
        "VDI differencing images are not read: their parent image is needed too "
        "(\"VBoxManage clonemedium\" makes one image of the two)";
    return nullptr;
  }
  // Both accepted types are read alike, through the block map.
  if (type != type_normal && type != type_fixed) {
    error = "VDI image type " + std::to_string(type) + " is unknown";
    return nullptr;
  }
  const std::uint64_t blocks_offset = read_le32(h + field::blocks_offset);
  const std::uint64_t data_offset = read_le32(h + field::data_offset);
  const std::uint64_t disk_bytes = read_le64(h + field::disk_bytes);
  const std::uint32_t block_bytes = read_le32(h + field::block_bytes);
  const std::uint32_t block_extra = read_le32(h + field::block_extra);
  const std::uint32_t block_count = read_le32(h + field::block_count);
  // Must come before the divisions by block_bytes below, which a zero would break.
  if (!power_of_two(block_bytes) || block_bytes < 512 || block_bytes > largest_block ||
      block_extra > largest_block || blocks_offset < field::end || data_offset < field::end) {
    error = "VDI header is damaged (block size or offsets out of range)";
    return nullptr;
  }
  // The map must cover the disk and lie inside the file.
  const std::uint64_t needed = disk_bytes / block_bytes + (disk_bytes % block_bytes != 0 ? 1 : 0);
  // The needed count is rounded up, so 10 MiB and one byte in 1 MiB blocks needs 11 entries; a
  // longer map is accepted. The offset is compared with the file's size first, so that the
  // subtraction after it cannot wrap.
  if (block_count < needed || blocks_offset > file->size() ||
      std::uint64_t{block_count} * 4 > file->size() - blocks_offset) {
    error = "VDI block map is damaged or cut short";
    return nullptr;
  }
  // The check above keeps this allocation no larger than the file itself.
  std::vector<std::uint8_t> raw(std::size_t{block_count} * 4);
  if (!file->read(blocks_offset, raw)) {
    error = "VDI block map cannot be read";
    return nullptr;
  }
  std::vector<std::uint32_t> map(block_count);
  for (std::size_t index = 0; index < map.size(); ++index) {
    map[index] = read_le32(raw.data() + 4 * index);
    // The two zero marks are let through first, as they are normally far above block_count. With 8
    // blocks, entry 7 passes and 8 is refused.
    if (map[index] != block_free && map[index] != block_zero && map[index] >= block_count) {
      error = "VDI block map is damaged (block " + std::to_string(index) + " points past the " +
              std::to_string(block_count) + " blocks of the image)";
      return nullptr;
    }
  }
  return std::make_unique<VdiImage>(std::move(file), std::move(map), disk_bytes, block_bytes,
                                    data_offset, block_extra);
}

}  // namespace vaultless
