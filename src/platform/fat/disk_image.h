#pragma once
// A FAT12, FAT16 or FAT32 disk image, bare or partitioned, read as a DOS drive.
//
// A path names an image file, optionally followed by "@N" to choose partition N of a
// partitioned image (numbered as in partition_table.h: 1 to 4 primary, 5 upward logical). A
// file whose name really ends in "@N" is taken as written. Without "@N", an image whose first
// sector is a FAT boot sector is one bare volume; otherwise its first partition of a DOS FAT
// type is the drive. The image is any run of bytes (image_source.h): a raw file, or the disk
// inside a container that the drive map found.

#include <memory>
#include <string>

#include "platform/image_source.h"
#include "platform/volume.h"

namespace vaultless {

// An image path taken apart: the file, and the partition asked for.
struct ImagePath {
  std::string file;   // the image file
  int partition = 0;  // N of a trailing "@N"; 0: none asked for
};
ImagePath split_image_path(const std::string& path);

// The FAT volume of an image: partition number of it, or without one its bare volume or its first
// FAT partition. Nothing, and a message starting with name, when it holds no FAT volume.
std::unique_ptr<Volume> open_disk_image(std::shared_ptr<const ImageSource> image, int number,
                                        const std::string& name, std::string& error);

// The same for a raw image file, opened read-only.
std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& error);

// Whether a path names a disk image: a regular file or a block device, or one followed by "@N".
bool is_disk_image_path(const std::string& path);

}  // namespace vaultless
