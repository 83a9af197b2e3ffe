// Fuzz target for the disk-image reader: any bytes as an image file, opened and walked to the
// bottom as the program walks a drive. Built with libFuzzer when VAULTLESS_FUZZ is on
// (CMakeLists.txt says how to run it); its seeds are in corpus/, made by make_corpus.sh.
//
// Besides the sanitizers' findings, a walk that lists one directory twice is a finding: it is
// how shared or looping subdirectories make a walk exponential.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/fat/disk_image.h"

namespace {

// The first cluster of a subdirectory's locator: the number after its last "/".
std::uint32_t first_cluster(std::string_view locator) {
  const std::string_view last = locator.substr(locator.rfind('/') + 1);
  return static_cast<std::uint32_t>(std::strtoul(std::string(last).c_str(), nullptr, 10));
}

// Lists a directory and every directory below it; a directory listed twice ends the run.
void walk(vaultless::Volume& volume, const std::string& locator, std::set<std::uint32_t>& listed) {
  const auto entries = volume.list(locator);
  if (!entries) return;
  if (!locator.empty() && !listed.insert(first_cluster(locator)).second) {
    std::fprintf(stderr, "directory listed twice: %s\n", locator.c_str());
    std::abort();
  }
  for (const auto& entry : *entries)
    if ((entry.attribute & vaultless::attribute_bits::directory) != 0)
      walk(volume, entry.locator, listed);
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
  std::set<std::uint32_t> listed;
  walk(*volume, "", listed);
  return 0;
}
