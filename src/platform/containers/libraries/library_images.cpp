// The library readers, each run in a guarded child process.

#include "platform/containers/library_images.h"

#include "platform/containers/libraries/guarded_source.h"

namespace vaultless {
namespace {

// The opener of a format, run in the calling process.
std::unique_ptr<ImageSource> open_unguarded(ContainerFormat format, const std::string& path,
                                            std::string& error) {
  switch (format) {
    case ContainerFormat::vhd:
    case ContainerFormat::vhdx:
      return open_vhdi_image(path, error);
    case ContainerFormat::qcow:
      return open_qcow_image(path, error);
    case ContainerFormat::vmdk:
      return open_vmdk_image(path, error);
    case ContainerFormat::ewf:
      return open_ewf_image(path, error);
    default:
      return open_dsk_image(path, format, error);
  }
}

}  // namespace

std::unique_ptr<ImageSource> open_library_image(ContainerFormat format, const std::string& path,
                                                std::string& error) {
  return open_guarded(
      [&path, format](std::string& failure) { return open_unguarded(format, path, failure); },
      error);
}

}  // namespace vaultless
