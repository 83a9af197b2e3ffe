#pragma once
// DOS services over one in-memory volume as drive C:, for the tests of the services.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/volume.h"
#include "support/dos_search.h"
#include "support/memory/memory_volume.h"

namespace vaultless {

inline constexpr DriveNumber drive_c = 3;              // the one drive
inline constexpr std::uint16_t mask_directories = 16;  // the walk's directory search
inline constexpr std::uint16_t mask_files = 32;        // the walk's file search
inline constexpr std::uint16_t mask_probe = 0x37;      // what the probe searches with

// Services over one volume as C:, with the test keeping a view of the volume.
struct Drive {
  explicit Drive(std::unique_ptr<MemoryVolume> v = std::make_unique<MemoryVolume>())
      : volume(v.get()) {
    DriveMap map;
    map[drive_c] = std::move(v);
    dos = std::make_unique<DosServices>(std::move(map));
  }
  MemoryVolume* volume = nullptr;    // the volume, owned by dos
  std::unique_ptr<DosServices> dos;  // the services under test
};

// A root of plain files, each one byte long, all of one attribute.
inline std::unique_ptr<MemoryVolume> volume_with(const std::vector<std::string>& names,
                                                 std::uint8_t attribute = attribute_bits::archive) {
  auto v = std::make_unique<MemoryVolume>();
  for (const auto& n : names) v->file(n, 1, attribute);
  return v;
}

using Names = std::vector<std::string>;  // names in the order a search yields them

}  // namespace vaultless
