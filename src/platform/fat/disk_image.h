#pragma once
// A FAT12, FAT16 or FAT32 disk image, bare or partitioned, read as a DOS drive.
//
// A path names an image file, optionally followed by "@N" to choose partition N of a
// partitioned image (numbered as in partition_table.h: 1 to 4 primary, 5 upward logical). A
// file whose name really ends in "@N" is taken as written. Without "@N", an image whose first
// sector is a FAT boot sector is one bare volume; otherwise its first partition of a DOS FAT
// type is the drive.

#include <memory>
#include <string>

#include "platform/volume.h"

namespace vaultless {

// Opens the image read-only; nothing, and a message, when it holds no FAT volume.
std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& error);

// Whether a path names a disk image: a regular file, or one followed by "@N".
bool is_disk_image_path(const std::string& path);

}  // namespace vaultless
