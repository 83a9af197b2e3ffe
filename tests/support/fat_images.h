#pragma once
// FAT images made by mkfs.fat and mtools in a fresh directory of each test, and what a test
// reads back from a volume.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fat/disk_image.h"
#include "platform/fat/fat_volume.h"
#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory for one test's images, removed afterwards.
class FatImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // mtools reads no configuration of the machine, and stores times as UTC.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLSRC", "/dev/null", 1);
    ::setenv("TZ", "UTC", 1);
    require_program("mkfs.fat", "dosfstools");
    require_program("mcopy", "mtools");
    std::string pattern = (fs::temp_directory_path() / "vaultless-fat-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command in the test's directory; a failure ends the test.
  static std::string sh(const std::string& command) { return shell_checked(command); }
  std::string cd() const { return "cd '" + dir.string() + "' && "; }

  // A host file of the given size, filled with a letter.
  void host_file(const std::string& name, std::size_t size) const {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
  }

  // The same tree on any image ("IMG" or "IMG@@OFFSET" as mtools names a partition).
  void fill(const std::string& image) const {
    const std::string i = cd() + "mcopy -i " + image + " ";
    host_file("a.txt", 1000);
    host_file("b.txt", 3);
    host_file("z.txt", 0);
    sh("touch -d '2001-02-03 04:05:06' '" + (dir / "a.txt").string() + "'");
    sh(i + "-m a.txt ::README.TXT");
    sh(i + "b.txt ::NOARC.TXT");
    sh(i + "b.txt ::RO.TXT");
    sh(i + "b.txt ::HID.TXT");
    sh(i + "b.txt ::SYS.TXT");
    sh(i + "z.txt ::GONE.TXT");
    sh(i + "a.txt '::Long file name.text'");
    sh(cd() + "mmd -i " + image + " ::DIR ::DIR/SUB ::HIDDEN ::BIG");
    sh(i + "b.txt ::DIR/INNER.DAT");
    sh(i + "a.txt ::DIR/SUB/DEEP.BIN");
    sh(i + "b.txt ::HIDDEN/SECRET.TXT");
    // Files of BIG alternate with clusters of other files, so its chain is not one run.
    for (int n = 0; n < 40; ++n) {
      sh(i + "b.txt ::BIG/F" + std::to_string(n) + ".TXT");
      sh(i + "a.txt ::DIR/SUB/D" + std::to_string(n) + ".BIN");
    }
    const std::string a = cd() + "mattrib -i " + image + " ";
    sh(a + "-a ::NOARC.TXT");
    sh(a + "+r ::RO.TXT");
    sh(a + "+h ::HID.TXT");
    sh(a + "+s ::SYS.TXT");
    sh(a + "+h ::HIDDEN");
    sh(cd() + "mdel -i " + image + " ::GONE.TXT");
  }

  // Free bytes as mdir reports them ("20 908 032 bytes free").
  std::uint64_t mtools_free_bytes(const std::string& image) const {
    const std::string out = sh(cd() + "mdir -i " + image + " ::");
    const std::size_t end = out.find(" bytes free");
    std::size_t start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(out[start - 1])) ||
                         (out[start - 1] == ' ' && start > 1 &&
                          std::isdigit(static_cast<unsigned char>(out[start - 2])))))
      --start;
    std::string digits = out.substr(start, end - start);
    std::erase(digits, ' ');
    return digits.empty() ? 0 : std::stoull(digits);
  }

  // Clusters in use and data clusters as fsck.fat counts them ("12/32000 clusters").
  std::pair<std::uint64_t, std::uint64_t> fsck_clusters(const std::string& command) const {
    const std::string out = sh(cd() + command + " 2>&1");
    const std::size_t end = out.find(" clusters\n");
    const std::size_t slash = out.rfind('/', end);
    const std::size_t start = out.rfind(' ', slash);
    if (end == std::string::npos || slash == std::string::npos || start == std::string::npos)
      return {};
    return {std::stoull(out.substr(start + 1, slash - start - 1)),
            std::stoull(out.substr(slash + 1, end - slash - 1))};
  }

  // An image of damaged directories that share subdirectories, made with mkfs.fat and mtools
  // and then changed: D1\D2\...\Dn, a file Fk.TXT of 10k bytes in each Dk, and a directory
  // Ek beside D(k+1) made to start where D(k+1) starts, so that every level doubles the paths
  // below it. Returns the bytes of its files, all of which have the archive bit.
  std::uint64_t make_shared_subdirectories(const std::string& name, int depth) const {
    sh(cd() + "mkfs.fat -C made.img 1440 >/dev/null");
    std::string chain;
    std::string made;
    for (int k = 1; k <= depth; ++k) made += " ::" + (chain += "/D" + std::to_string(k));
    sh(cd() + "mmd -i made.img" + made);
    chain.clear();
    std::uint64_t archive_bytes = 0;  // what mcopy stored: every file has the archive bit
    for (int k = 1; k <= depth; ++k) {
      chain += "/D" + std::to_string(k);
      host_file("f", 10 * static_cast<std::size_t>(k));
      archive_bytes += 10 * static_cast<std::uint64_t>(k);
      sh(cd() + "mcopy -i made.img f ::" + chain + "/F" + std::to_string(k) + ".TXT");
      if (k < depth) sh(cd() + "mmd -i made.img ::" + chain + "/E" + std::to_string(k));
    }
    Bytes image = bytes_of("made.img");
    // The directory entry of that name: names are unique in this image.
    auto entry_of = [&](const std::string& entry_name) {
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
    write(name, image);
    return archive_bytes;
  }

  Bytes bytes_of(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<Volume> open(const std::string& name, std::string* error_out = nullptr) const {
    std::string error;
    auto volume = open_disk_image((dir / name).string(), error);
    if (error_out != nullptr) *error_out = error;
    EXPECT_TRUE(volume || error_out != nullptr) << error;
    return volume;
  }

  fs::path dir;  // where this test's images live
};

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

// What fill() put there, as DOS lists it.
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

}  // namespace vaultless
