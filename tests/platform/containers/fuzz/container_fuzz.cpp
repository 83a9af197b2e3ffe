// Fuzz target for the container detection and the VDI reader: any bytes as an image file,
// told apart, opened as a VDI when they say so, read at the places the bytes point to, and
// the disk inside walked as a FAT drive. Built with libFuzzer when VAULTLESS_FUZZ is on
// (CMakeLists.txt says how to run it); its seeds are in corpus/, made by make_corpus.sh.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = std::make_shared<MemoryFile>(data, size);
  const auto format = vaultless::detect_container(*file);
  (void)vaultless::container_name(format);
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
