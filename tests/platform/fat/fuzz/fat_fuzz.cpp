// Fuzz target for the disk-image reader: any bytes as an image file, opened and walked.
// Built by build_and_run.sh with libFuzzer; not part of the regular build.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fat/disk_image.h"

namespace {

// Lists a directory and the directories below it, as far as the bounds allow.
void walk(vaultless::Volume& volume, const std::string& locator, int depth, int& budget) {
  if (depth > 6 || budget <= 0) return;
  --budget;
  const auto entries = volume.list(locator);
  if (!entries) return;
  for (const auto& entry : *entries)
    if ((entry.attribute & vaultless::attribute_bits::directory) != 0)
      walk(volume, entry.locator, depth + 1, budget);
}

// The image lives in a memory file that is reopened by its /proc path, as a real image is.
int image_descriptor() {
  static const int descriptor = memfd_create("fat_fuzz", 0);
  return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int descriptor = image_descriptor();
  if (descriptor < 0 || ftruncate(descriptor, 0) != 0) return 0;
  // The first byte picks a partition suffix; the rest is the image.
  if (size == 0) return 0;
  const int partition = data[0] % 8;
  if (pwrite(descriptor, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
  std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  if (partition != 0) path += "@" + std::to_string(partition);
  std::string error;
  auto volume = vaultless::open_disk_image(path, error);
  if (!volume) return 0;
  volume->free_space();
  int budget = 64;
  walk(*volume, "", 0, budget);
  return 0;
}
