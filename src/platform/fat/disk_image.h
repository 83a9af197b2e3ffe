#pragma once
// A FAT12, FAT16 or FAT32 disk image, bare or partitioned, read as a DOS drive.

#include <memory>
#include <string>

#include "platform/volume.h"

namespace vaultless {

// Opens the image read-only; nothing, and a message, when it holds no FAT volume.
std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& error);

}  // namespace vaultless
