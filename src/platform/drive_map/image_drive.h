#pragma once
// A disk-image drive assembled from its parts: the file (common/image_file.h), the container
// it is kept in (containers/containers.h), and the FAT volume on the disk inside
// (fat/disk_image.h), which knows nothing of containers.

#include <memory>
#include <string>

#include "platform/volume.h"

namespace vaultless {

// The FAT volume of the image a path names ("disk.vhd", "disk.qcow2@2"); nothing, and a
// message, when the file, its container or its file system cannot be read.
std::unique_ptr<Volume> open_image_drive(const std::string& path, std::string& error);

}  // namespace vaultless
