#pragma once
// What a test reads back from a FAT volume, the tree that the FAT images are filled with, the
// damage a test makes in an image's bytes, and what mdir and fsck.fat say of an image. Portable:
// the same on Linux and under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fat/fat_volume.h"
#include "platform/volume.h"

namespace vaultless {

using Bytes = std::vector<std::uint8_t>;

// A partitioned image: an MBR with these partitions (type, first sector, sectors), the rest
// zeros. A type of 05h is given an extended boot record for each logical drive listed.
struct Slot {
  std::uint8_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t sectors = 0;
};
inline void put_slot(Bytes& image, std::size_t sector_offset, int index, Slot slot) {
  std::uint8_t* p = image.data() + sector_offset + 446 + 16 * index;
  p[4] = slot.type;
  for (int i = 0; i < 4; ++i) {
    p[8 + i] = static_cast<std::uint8_t>(slot.start >> (8 * i));
    p[12 + i] = static_cast<std::uint8_t>(slot.sectors >> (8 * i));
  }
  image[sector_offset + 510] = 0x55;
  image[sector_offset + 511] = 0xAA;
}

inline const DirectoryEntry* find(const std::vector<DirectoryEntry>& entries,
                                  std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

inline std::vector<std::string> names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Every entry below the root by full path, directories listed as deep as they go.
inline std::map<std::string, DirectoryEntry> tree(Volume& volume) {
  std::map<std::string, DirectoryEntry> out;
  std::function<void(const std::string&, const std::string&, int)> walk =
      [&](const std::string& path, const std::string& locator, int depth) {
        const auto listed = volume.list(locator);
        if (!listed || depth > 8) return;
        for (const auto& e : *listed) {
          out[path + e.name] = e;
          if ((e.attribute & attribute_bits::directory) != 0)
            walk(path + e.name + "\\", e.locator, depth + 1);
        }
      };
  walk("", "", 0);
  return out;
}

// The packed DOS date and time of 2001-02-03 04:05:06.
constexpr std::uint16_t dos_date = (21 << 9) | (2 << 5) | 3;
constexpr std::uint16_t dos_time = (4 << 11) | (5 << 5) | 3;

// What tests/platform/fat/make_images.sh fills an image with, as DOS lists it.
inline void expect_filled_tree(Volume& volume) {
  const auto root = volume.list("");
  ASSERT_TRUE(root);
  const std::vector<std::string> expected_root = {"README.TXT", "NOARC.TXT", "RO.TXT",
                                                  "HID.TXT",    "SYS.TXT",   "LONGFI~1.TEX",
                                                  "DIR",        "HIDDEN",    "BIG"};
  EXPECT_EQ(names(*root), expected_root);

  const std::map<std::string, std::pair<std::uint8_t, std::uint32_t>> expected = {
      {"README.TXT", {0x20, 1000}},
      {"NOARC.TXT", {0x00, 3}},
      {"RO.TXT", {0x21, 3}},
      {"HID.TXT", {0x22, 3}},
      {"SYS.TXT", {0x24, 3}},
      {"LONGFI~1.TEX", {0x20, 1000}},
      {"DIR", {0x10, 0}},
      {"HIDDEN", {0x12, 0}},
      {"BIG", {0x10, 0}},
      {"DIR\\INNER.DAT", {0x20, 3}},
      {"DIR\\SUB", {0x10, 0}},
      {"DIR\\SUB\\DEEP.BIN", {0x20, 1000}},
      {"HIDDEN\\SECRET.TXT", {0x20, 3}},
      {"BIG\\F39.TXT", {0x20, 3}},
      {"DIR\\SUB\\D39.BIN", {0x20, 1000}}};
  const auto all = tree(volume);
  for (const auto& [path, want] : expected) {
    const auto found = all.find(path);
    ASSERT_NE(found, all.end()) << path;
    EXPECT_EQ(found->second.attribute, want.first) << path;
    EXPECT_EQ(found->second.size, want.second) << path;
  }
  EXPECT_EQ(all.count("GONE.TXT"), 0u);
  EXPECT_EQ(all.size(), expected_root.size() + 2 + 41 + 1 + 40);

  const DirectoryEntry* readme = find(*root, "README.TXT");
  EXPECT_EQ(readme->date, dos_date);
  EXPECT_EQ(readme->time, dos_time);

  // The 40 files of BIG in the order they were made, across its clusters.
  const auto big = volume.list(find(*root, "BIG")->locator);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 40u);
  for (int n = 0; n < 40; ++n) EXPECT_EQ((*big)[n].name, "F" + std::to_string(n) + ".TXT");
}

inline FatType type_of(Volume& volume) {
  return dynamic_cast<FatVolume&>(volume).layout().type;
}

// Free bytes as mdir reports them ("20 908 032 bytes free").
inline std::uint64_t mdir_free_bytes(std::string_view mdir) {
  const std::size_t end = mdir.find(" bytes free");
  if (end == std::string_view::npos) return 0;
  std::size_t start = mdir.rfind('\n', end);
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string digits;
  for (const char c : mdir.substr(start, end - start))
    if (c >= '0' && c <= '9') digits += c;
  return digits.empty() ? 0 : std::stoull(digits);
}

// Clusters in use and data clusters as fsck.fat counts them ("12/32000 clusters").
inline std::pair<std::uint64_t, std::uint64_t> fsck_clusters(std::string_view fsck) {
  const std::size_t end = fsck.find(" clusters\n");
  const std::size_t slash = fsck.rfind('/', end);
  const std::size_t start = fsck.rfind(' ', slash);
  if (end == std::string_view::npos || slash == std::string_view::npos ||
      start == std::string_view::npos)
    return {};
  return {std::stoull(std::string(fsck.substr(start + 1, slash - start - 1))),
          std::stoull(std::string(fsck.substr(slash + 1, end - slash - 1)))};
}

// Damages an image of directories D1\D2\...\Dn, each Dk with a directory Ek beside D(k+1)
// (make_images.sh makes it with n = 30): each Ek is made to start where D(k+1) starts, so that
// every level doubles the paths below it.
inline void share_subdirectories(Bytes& image, int depth) {
  // The directory entry of that name: names are unique in this image.
  const auto entry_of = [&](const std::string& entry_name) {
    std::string stored = entry_name;
    stored.resize(11, ' ');
    for (std::size_t at = 0; at + 32 <= image.size(); at += 32)
      if (std::equal(stored.begin(), stored.end(), image.begin() + static_cast<long>(at)) &&
          image[at + 11] == 0x10)
        return at;
    throw std::runtime_error("no entry " + entry_name);
  };
  for (int k = 1; k < depth; ++k) {
    const std::size_t shared = entry_of("D" + std::to_string(k + 1));
    const std::size_t sharing = entry_of("E" + std::to_string(k));
    std::copy_n(image.begin() + static_cast<long>(shared + 26), 2,
                image.begin() + static_cast<long>(sharing + 26));
  }
}

}  // namespace vaultless
