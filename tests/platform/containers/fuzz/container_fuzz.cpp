// Fuzz target for the container detection, the VDI reader and the VHD sector map: any bytes
// as an image file, told apart, opened as a VDI when they say so, read at the places the bytes
// point to, and the disk inside walked as a FAT drive; bytes that begin as a VHD read through
// its sector map (with the libraries only: VAULTLESS_FUZZ_VHD_MAP). Built with libFuzzer when
// VAULTLESS_FUZZ is on (CMakeLists.txt says how to run it); its seeds are in corpus/, made by
// make_corpus.sh.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/containers/container_format.h"
#include "platform/containers/vdi_image.h"
#include "platform/fat/disk_image.h"

#if defined(VAULTLESS_FUZZ_VHD_MAP)
#include <sys/mman.h>
#include <unistd.h>

#include "platform/containers/libraries/vhd_sector_map.h"
#endif

namespace {

// The input as an image file.
class MemoryFile : public vaultless::ImageSource {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;  // the file's bytes
};

void walk(vaultless::Volume& volume, const std::string& locator, int depth, int& budget) {
  if (depth > 6 || budget <= 0) return;
  --budget;
  const auto entries = volume.list(locator);
  if (!entries) return;
  for (const auto& entry : *entries)
    if ((entry.attribute & vaultless::attribute_bits::directory) != 0)
      walk(volume, entry.locator, depth + 1, budget);
}

#if defined(VAULTLESS_FUZZ_VHD_MAP)
// The input as a VHD file (in memory, by its /proc path), its map read for a disk of the size
// its footer says, and the places of the disk's first 256 KiB, its end and one the input names
// found and read.
void read_vhd_map(const std::uint8_t* data, std::size_t size) {
  const int descriptor = ::memfd_create("vhd", MFD_CLOEXEC);
  if (descriptor < 0) return;
  if (::write(descriptor, data, size) == static_cast<ssize_t>(size)) {
    std::uint64_t disk = 0;
    for (std::size_t i = 48; i < 56 && i < size; ++i) disk = (disk << 8) | data[i];
    disk %= std::uint64_t{1} << 40;
    vaultless::VhdSectorMap map;
    std::string error;
    if (map.open("/proc/self/fd/" + std::to_string(descriptor), disk, error)) {
      std::vector<std::uint8_t> buffer(1 << 16);
      std::uint64_t named = 0;
      std::memcpy(&named, data, std::min<std::size_t>(size, sizeof named));
      for (const std::uint64_t start :
           {std::uint64_t{0}, disk > 512 ? disk - 512 : 0, disk > 0 ? named % disk : 0}) {
        std::uint64_t at = start;
        const std::uint64_t end = std::min<std::uint64_t>(disk, start + (std::uint64_t{1} << 18));
        while (at < end) {
          std::uint64_t run = 0, file_offset = 0;
          const auto place = map.find(at, end - at, run, file_offset);
          if (place == vaultless::VhdSectorMap::Place::unreadable || run == 0) break;
          if (place == vaultless::VhdSectorMap::Place::file)
            map.read_file(file_offset,
                          std::span(buffer.data(), std::min<std::uint64_t>(run, buffer.size())));
          at += run;
        }
      }
    }
  }
  ::close(descriptor);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = std::make_shared<MemoryFile>(data, size);
  const auto format = vaultless::detect_container(*file);
  (void)vaultless::container_name(format);
#if defined(VAULTLESS_FUZZ_VHD_MAP)
  if (format == vaultless::ContainerFormat::vhd) read_vhd_map(data, size);
#endif
  if (format != vaultless::ContainerFormat::vdi) return 0;
  std::string error;
  std::shared_ptr<const vaultless::ImageSource> disk = vaultless::open_vdi_image(file, error);
  if (!disk) return 0;
  // Reads at the start, across the first blocks, at the end, and at a place the input names.
  std::vector<std::uint8_t> buffer(1 << 16);
  disk->read(0, buffer);
  const std::uint64_t length = disk->size();
  if (length >= 512) disk->read(length - 512, std::span(buffer.data(), 512));
  std::uint64_t at = 0;
  std::memcpy(&at, data, std::min<std::size_t>(size, sizeof at));
  if (length > 0)
    disk->read(at % length,
               std::span(buffer.data(), std::min<std::uint64_t>(4096, length - at % length)));
  disk->read(length, std::span(buffer.data(), 1));  // past the end: refused, not read
  auto volume = vaultless::open_disk_image(disk, 0, "fuzz", error);
  if (!volume) return 0;
  volume->free_space();
  int budget = 64;
  walk(*volume, "", 0, budget);
  return 0;
}
