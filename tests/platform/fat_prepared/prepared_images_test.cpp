// FAT images made beforehand on the Linux side (make_images.sh, the fixture ctest runs first),
// opened as the drive map opens an image drive and checked against what mtools said of each.
// These tests need no outside program while they run, so they run under Wine as on Linux.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive_map/image_drive.h"
#include "platform/volume.h"

namespace vaultless {
namespace {

// One entry as a listing shows it.
struct Listed {
  std::string name;            // 8.3 name, "NAME.EXT"
  std::uint8_t attribute = 0;  // DOS attribute byte
  std::uint32_t size = 0;      // bytes; 0 for a directory
  bool operator==(const Listed&) const = default;
};
void PrintTo(const Listed& e, std::ostream* out) {
  *out << e.name << " attribute " << int{e.attribute} << " size " << e.size;
}

// What mtools said of one image: each directory's entries in order (by 8.3 path, "" the root,
// "DIR\SUB" below it), and the free bytes.
struct Expected {
  std::map<std::string, std::vector<Listed>> directories;  // entries of each directory
  std::uint64_t free_bytes = 0;                            // mdir's "bytes free"
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `mdir -/ -a` gives the 8.3 names, sizes and long names; `mattrib -/` the attributes by long
// path ("  A  SH      ::/SYS.TXT").
Expected parse_mtools(const std::string& mdir, const std::string& mattrib) {
  Expected expected;
  std::map<std::string, std::string> short_path = {{"", ""}};    // long path -> 8.3 path
  std::map<std::string, std::pair<std::string, bool>> entry_of;  // long path -> 8.3 path, dir
  std::string long_dir;
  std::istringstream lines(mdir);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory for ::/", 0) == 0) {
      long_dir = line.substr(17);
      expected.directories[short_path[long_dir]];
      continue;
    }
    if (const auto free = line.find(" bytes free"); free != std::string::npos) {
      std::string digits;
      for (const char c : line.substr(0, free))
        if (c >= '0' && c <= '9') digits += c;
      expected.free_bytes = std::stoull(digits);
      continue;
    }
    if (line.size() < 13 || line[0] == ' ' || line.rfind("Total files", 0) == 0) continue;
    const std::string base = trimmed(line.substr(0, 8));
    const std::string extension = trimmed(line.substr(9, 3));
    if (base == "." || base == "..") continue;
    const std::string name = extension.empty() ? base : base + "." + extension;
    std::istringstream rest(line.substr(12));
    std::string size, date, time, long_name;
    rest >> size >> date >> time;
    std::getline(rest, long_name);
    long_name = trimmed(long_name);
    const bool directory = size == "<DIR>";
    const std::string dir_short = short_path[long_dir];
    const std::string path = dir_short.empty() ? name : dir_short + "\\" + name;
    const std::string long_path =
        (long_dir.empty() ? "" : long_dir + "/") + (long_name.empty() ? name : long_name);
    short_path[long_path] = path;
    entry_of[long_path] = {path, directory};
    expected.directories[dir_short].push_back(
        {name, static_cast<std::uint8_t>(directory ? attribute_bits::directory : 0),
         directory ? 0u : static_cast<std::uint32_t>(std::stoul(size))});
  }
  std::istringstream attributes(mattrib);
  for (std::string line; std::getline(attributes, line);) {
    const auto at = line.find("::/");
    if (at == std::string::npos || at + 3 == line.size()) continue;
    const std::string long_path = line.substr(at + 3);
    const auto entry = entry_of.find(long_path);
    EXPECT_NE(entry, entry_of.end()) << "mattrib names " << long_path << ", mdir does not";
    if (entry == entry_of.end()) continue;
    std::uint8_t bits = 0;
    for (const char c : line.substr(0, at)) {
      if (c == 'A') bits |= attribute_bits::archive;
      if (c == 'S') bits |= attribute_bits::system;
      if (c == 'H') bits |= attribute_bits::hidden;
      if (c == 'R') bits |= attribute_bits::read_only;
    }
    const std::string& path = entry->second.first;
    const auto slash = path.rfind('\\');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (Listed& listed : expected.directories[parent])
      if (listed.name == name) listed.attribute |= bits;
  }
  return expected;
}

// Every directory of the volume, as the reader lists it, "." and ".." left out.
void walk(Volume& volume, const std::string& path, const std::string& locator,
          std::map<std::string, std::vector<Listed>>& out) {
  const auto listed = volume.list(locator);
  ASSERT_TRUE(listed) << "cannot list " << path;
  auto& entries = out[path];
  for (const DirectoryEntry& e : *listed) {
    if (e.name == "." || e.name == "..") continue;
    const bool directory = (e.attribute & attribute_bits::directory) != 0;
    entries.push_back({e.name, e.attribute, directory ? 0u : e.size});
    if (directory) walk(volume, path.empty() ? e.name : path + "\\" + e.name, e.locator, out);
  }
}

class PreparedImages : public ::testing::TestWithParam<const char*> {};

TEST_P(PreparedImages, ListingAttributesSizesAndFreeSpaceAreAsMtoolsSaid) {
  const char* dir = std::getenv("VAULTLESS_PREPARED_IMAGES");
  ASSERT_NE(dir, nullptr) << "VAULTLESS_PREPARED_IMAGES is unset: run these tests through ctest";
  const std::string base = std::string(dir) + "/" + GetParam();
  const Expected expected = parse_mtools(read_text(base + ".mdir"), read_text(base + ".mattrib"));
  // The tree make_images.sh made: the parse found what it should compare.
  ASSERT_EQ(expected.directories.size(), 4u);
  ASSERT_EQ(expected.directories.at("").size(), 8u);

  std::string error;
  const auto volume = open_image_drive(base + ".img", error);
  ASSERT_TRUE(volume) << error;
  EXPECT_FALSE(volume->is_remote());
  std::map<std::string, std::vector<Listed>> listed;
  walk(*volume, "", "", listed);
  EXPECT_EQ(listed, expected.directories);

  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  EXPECT_EQ(
      std::uint64_t{space->free_clusters} * space->sectors_per_cluster * space->bytes_per_sector,
      expected.free_bytes);
}

// A FAT12 floppy, a FAT16 and a FAT32 volume, and a FAT16 partition behind an MBR.
INSTANTIATE_TEST_SUITE_P(MadeByMkfsAndMtools, PreparedImages,
                         ::testing::Values("floppy12", "volume16", "volume32", "partitioned"));

}  // namespace
}  // namespace vaultless
