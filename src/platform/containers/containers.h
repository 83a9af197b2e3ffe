#pragma once
// The disk inside a container file. The drive map opens the file (common/image_file.h), and
// open_container tells its container by content (container_format.h) and wraps it: raw files
// stay as they are, VDI is read here (vdi_image.h), and the formats of the packaged libraries
// are read in a guarded child process (library_images.h).

#include <memory>
#include <string>

#include "platform/image_source.h"

namespace vaultless {

// The disk that the file at path holds, read-only; nothing, and a message, when its container
// is damaged, needs a file that is missing, or is not built in.
std::shared_ptr<const ImageSource> open_container(std::shared_ptr<const ImageSource> file,
                                                  const std::string& path, std::string& error);

}  // namespace vaultless
