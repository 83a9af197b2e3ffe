/*
 * Finds the FAT volume that an image path asks for. The path is split into file and partition
 * number, a byte range of the image is chosen (all of it, or one partition), and volume_at reads
 * the boot sector there and builds the volume on it. The overload for raw files only opens the
 * file and hands it to the general one.
 */
#include "platform/fat/disk_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "platform/common/image_file.h"
#include "platform/fat/boot_sector.h"
#include "platform/fat/fat_volume.h"
#include "platform/fat/image_region.h"
#include "platform/fat/partition_table.h"

namespace vaultless {
namespace {

bool is_file_or_device(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

ImagePath split_image_path(const std::string& path) {
  // The last "@" counts, so "a@b@2" asks for partition 2 of "a@b". An "@" at either end has no
  // file or no number beside it, and an existing file of the full name wins.
  const auto at = path.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == path.size() || exists(path))
    return ImagePath{path, 0};
  int number = 0;
  const char* digits = path.data() + at + 1;
  const char* end = path.data() + path.size();
  const auto [stop, failure] = std::from_chars(digits, end, number);
  // The number must fill the rest of the path and be 1 or more. "disk@2x", "disk@-1" and a number
  // too big for int are not errors here: the whole path is then taken as the file name.
  if (failure != std::errc() || stop != end || number < 1 || digits[0] == '+')
    return ImagePath{path, 0};
  return ImagePath{path.substr(0, at), number};
}

namespace {

// The volume at offset, when its boot sector describes one that the image holds.
std::unique_ptr<Volume> volume_at(const std::shared_ptr<const ImageSource>& image,
                                  std::uint64_t offset, std::uint64_t length,
                                  const std::string& path, std::string& error) {
  std::array<std::uint8_t, 512> sector{};
  if (!image->read(offset, sector)) {
    error = path + ": image is truncated (no boot sector at byte " + std::to_string(offset) + ")";
    return nullptr;
  }
  const std::optional<FatLayout> layout = read_boot_sector(sector);
  if (!layout) {
    error = path + ": no FAT file system found (bad boot sector)";
    return nullptr;
  }
  // The region ends at the smaller of the two sizes, so bytes after the volume, such as slack in
  // its partition, stay out of reach.
  ImageRegion region(image, offset, std::min(length, layout->volume_bytes));
  // Only the part before the data area has to be present. With data at byte 16896, an image cut to
  // 20000 bytes still opens, while one of 16000 does not.
  if (region.length() < layout->data_offset) {
    error = path + ": image is truncated (the file system needs " +
            std::to_string(layout->volume_bytes) + " bytes, the image holds " +
            std::to_string(region.length()) + ")";
    return nullptr;
  }
  return std::make_unique<FatVolume>(std::move(region), *layout);
}

}  // namespace

bool is_disk_image_path(const std::string& path) {
  return is_file_or_device(split_image_path(path).file);
}

std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& error) {
  const ImagePath where = split_image_path(path);
  std::unique_ptr<ImageFile> opened = ImageFile::open(where.file, error);
  if (!opened) return nullptr;
  return open_disk_image(std::move(opened), where.partition, path, error);
}

std::unique_ptr<Volume> open_disk_image(std::shared_ptr<const ImageSource> image, int number,
                                        const std::string& path, std::string& error) {
  // The first sector is tried as a boot sector only when no partition was asked for. If it cannot
  // be read or describes no FAT volume, the partition table is searched instead.
  if (number == 0) {
    std::array<std::uint8_t, 512> sector{};
    if (image->read(0, sector) && read_boot_sector(sector))
      return volume_at(image, 0, image->size(), path, error);
  }
  const std::vector<Partition> partitions = read_partition_table(*image);
  for (const Partition& partition : partitions) {
    const bool chosen =
        number == 0 ? is_fat_partition_type(partition.type) : partition.number == number;
    // The first match settles the outcome: when its volume cannot be opened, that failure is
    // returned and no later partition is tried.
    if (chosen) return volume_at(image, partition.offset, partition.length, path, error);
  }
  if (number != 0)
    error = path + ": no partition " + std::to_string(number) + " in the image";
  else if (!partitions.empty())
    error = path + ": no FAT partition found";
  else
    error = path + ": no FAT file system found (bad boot sector)";
  return nullptr;
}

}  // namespace vaultless
