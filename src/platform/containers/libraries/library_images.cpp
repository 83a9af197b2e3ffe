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

// How much each read asks the child for. libvhdi reads a dynamic VHD sector by sector, so
// that reading ahead costs it more than the round trips it saves; the other libraries read a
// chunk about as fast as a sector (bench/README.md).
std::size_t chunk_bytes_of(ContainerFormat format) {
  return format == ContainerFormat::vhd ? 0 : std::size_t{64} << 10;
}

}  // namespace

std::unique_ptr<ImageSource> open_library_image(ContainerFormat format, const std::string& path,
                                                std::string& error) {
  return open_guarded(
      [&path, format](std::string& failure) { return open_unguarded(format, path, failure); },
      error, default_answer_time, chunk_bytes_of(format));
}

}  // namespace vaultless
