#include "platform/containers/libraries/vhd_sector_map.h"

#include <algorithm>
#include <array>

#include "platform/common/big_endian.h"

namespace vaultless {
namespace {

constexpr std::uint64_t sector_bytes = 512;
constexpr std::uint64_t largest_block = std::uint64_t{256} << 20;  // beyond any VHD's

}  // namespace

bool VhdSectorMap::open(const std::string& path, std::uint64_t disk_size, std::string& error) {
  std::string cause;  // the message is this reader's own
  file_ = ImageFile::open(path, cause);
  if (!file_) {
    error = "VHD cannot be read";
    return false;
  }
  const std::uint64_t file_bytes = file_->size();
  // The copy of the footer at the start points to the dynamic header (offset 16), which holds
  // the block table's place (16), its entries (28) and the block size (32).
  std::array<std::uint8_t, 512> footer{};
  std::array<std::uint8_t, 1024> header{};
  const std::uint64_t header_at =
      file_->read(0, footer) ? read_be(footer.data() + 16, 8) : file_bytes;
  if (header_at > file_bytes || !file_->read(header_at, header) ||
      !std::equal(header.begin(), header.begin() + 8, "cxsparse")) {
    error = "VHD: its dynamic header is damaged";
    return false;
  }
  const std::uint64_t table_at = read_be(header.data() + 16, 8);
  const std::uint64_t entries = read_be(header.data() + 28, 4);
  block_bytes_ = read_be(header.data() + 32, 4);
  if (block_bytes_ < sector_bytes || block_bytes_ > largest_block ||
      (block_bytes_ & (block_bytes_ - 1)) != 0 || entries * block_bytes_ < disk_size ||
      table_at > file_bytes || entries * 4 > file_bytes - table_at) {
    error = "VHD: its block table is damaged";
    return false;
  }
  std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * 4));
  if (!file_->read(table_at, table)) {
    error = "VHD: its block table cannot be read";
    return false;
  }
  table_.resize(static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < table_.size(); ++i)
    table_[i] = static_cast<std::uint32_t>(read_be(table.data() + 4 * i, 4));
  const std::uint64_t bits = block_bytes_ / sector_bytes;
  bitmap_bytes_ = ((bits + 7) / 8 + sector_bytes - 1) / sector_bytes * sector_bytes;
  return true;
}

const std::vector<std::uint8_t>* VhdSectorMap::bitmap_of(std::uint32_t sector) const {
  if (bitmap_sector_ == sector) return &bitmap_;
  bitmap_sector_ = absent;
  bitmap_.resize(static_cast<std::size_t>(bitmap_bytes_));
  if (!file_->read(std::uint64_t{sector} * sector_bytes, bitmap_)) return nullptr;
  bitmap_sector_ = sector;
  return &bitmap_;
}

VhdSectorMap::Place VhdSectorMap::find(std::uint64_t offset, std::uint64_t length,
                                       std::uint64_t& run, std::uint64_t& file_offset) const {
  const std::uint64_t block = offset / block_bytes_;
  const std::uint64_t within = offset % block_bytes_;
  const std::uint64_t to_block_end = std::min(length, block_bytes_ - within);
  if (block >= table_.size() || table_[block] == absent) {
    run = to_block_end;
    return Place::not_here;
  }
  const std::vector<std::uint8_t>* bitmap = bitmap_of(table_[block]);
  if (bitmap == nullptr) return Place::unreadable;
  // Sector n of the block is present when bit 7 - n % 8 of byte n / 8 is set.
  const auto present = [bitmap](std::uint64_t n) {
    return ((*bitmap)[static_cast<std::size_t>(n / 8)] & (0x80 >> (n % 8))) != 0;
  };
  const std::uint64_t first = within / sector_bytes;
  const bool here = present(first);
  std::uint64_t next = first + 1;
  while (next * sector_bytes < within + to_block_end && present(next) == here) ++next;
  run = std::min(to_block_end, next * sector_bytes - within);
  file_offset = std::uint64_t{table_[block]} * sector_bytes + bitmap_bytes_ + within;
  return here ? Place::file : Place::not_here;
}

bool VhdSectorMap::read_file(std::uint64_t file_offset, std::span<std::uint8_t> out) const {
  return file_->read(file_offset, out);
}

}  // namespace vaultless
