// The build without VAULTLESS_CONTAINERS: containers are still told apart, and those that need
// a library say that it is not there.

#include "platform/containers/library_images.h"

namespace vaultless {

std::unique_ptr<ImageSource> open_library_image(ContainerFormat format, const std::string&,
                                                std::string& error) {
  const bool vhd = format == ContainerFormat::vhd || format == ContainerFormat::vhdx;
  error = std::string(vhd ? "VHD and VHDX" : container_name(format)) +
          " support not built in (vaultless was built without VAULTLESS_CONTAINERS)";
  return nullptr;
}

}  // namespace vaultless
