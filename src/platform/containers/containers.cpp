/*
 * Picks the reader by the file's content. A raw file is handed back unchanged and VDI is read
 * through the source already open, while the other formats are opened again from path.
 */
#include "platform/containers/containers.h"

#include "platform/containers/container_format.h"
#include "platform/containers/library_images.h"
#include "platform/containers/vdi_image.h"

namespace vaultless {

std::shared_ptr<const ImageSource> open_container(std::shared_ptr<const ImageSource> file,
                                                  const std::string& path, std::string& error) {
  const ContainerFormat format = detect_container(*file);
  if (format == ContainerFormat::raw) return file;
  if (format == ContainerFormat::vdi) return open_vdi_image(std::move(file), error);
  return open_library_image(format, path, error);
}

}  // namespace vaultless
