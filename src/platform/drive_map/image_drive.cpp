/*
 * Opens an image drive in three steps, each fed by the one before: the file, the disk inside its
 * container, and the FAT volume on that disk. The first step that fails ends the work with a null
 * pointer.
 */
#include "platform/drive_map/image_drive.h"

#include "platform/common/image_file.h"
#include "platform/containers/containers.h"
#include "platform/fat/disk_image.h"

namespace vaultless {

std::unique_ptr<Volume> open_image_drive(const std::string& path, std::string& error) {
  const ImagePath where = split_image_path(path);
  std::unique_ptr<ImageFile> file = ImageFile::open(where.file, error);
  if (!file) return nullptr;
  // Nothing to look for a container, a partition or a boot sector in.
  if (file->size() == 0) {
    error = where.file + ": empty (0 bytes), not a disk image";
    return nullptr;
  }
  std::string reason;
  std::shared_ptr<const ImageSource> disk = open_container(std::move(file), where.file, reason);
  if (!disk) {
    error = where.file + ": " + reason;
    return nullptr;
  }
  // The whole path goes along, "@N" included, as the name for messages; the earlier steps name
  // just the file.
  return open_disk_image(std::move(disk), where.partition, path, error);
}

}  // namespace vaultless
