// The library readers, each run in a guarded child process.

#include "platform/containers/library_images.h"

#include "platform/containers/libraries/guarded_source.h"

namespace vaultless {
namespace {

// What each read asks the child for at least. Each library reads a cluster of its own about as
// fast as a sector (a dynamic or differencing VHD by its sector map, not by libvhdi's own
// sector-by-sector reads), so that reading 256 KiB ahead saves round trips for little
// (bench/README.md).
constexpr std::size_t read_ahead_chunk = std::size_t{256} << 10;

// The opener of a format, run in the calling process, and the chunk its reads should take.
std::unique_ptr<ImageSource> open_unguarded(ContainerFormat format, const std::string& path,
                                            std::string& error, std::size_t& chunk_bytes) {
  chunk_bytes = read_ahead_chunk;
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
      [&path, format](std::string& failure, std::size_t& chunk_bytes) {
        return open_unguarded(format, path, failure, chunk_bytes);
      },
      error);
}

}  // namespace vaultless
