// Damaged images: refused at start, or read up to the damage, never past it.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/prepared_fat_images.h"

namespace vaultless {
namespace {

// A good FAT16 image, kept as bytes, and the places that damaged copies change.
class DamagedImage : public PreparedFatImages {
 protected:
  void SetUp() override {
    PreparedFatImages::SetUp();
    if (HasFatalFailure()) return;
    copy("damaged.img", "disk.img");
    good = bytes_of("disk.img");
    layout = *read_boot_sector(good);
    auto volume = open("disk.img");
    root = *volume->list("");
    big_cluster = static_cast<std::uint32_t>(std::stoul(find(root, "BIG")->locator));
  }

  // Sets a cluster's entry in both FATs.
  void set_fat(Bytes& image, std::uint32_t cluster, std::uint16_t value) const {
    for (std::uint64_t copy = 0; copy < 2; ++copy) {
      const std::uint64_t at = layout.fat_offset + copy * layout.fat_bytes + cluster * 2;
      image[at] = static_cast<std::uint8_t>(value);
      image[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
  std::uint16_t fat(const Bytes& image, std::uint32_t cluster) const {
    const std::uint64_t at = layout.fat_offset + cluster * 2;
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
  }
  // The offset of a root entry by its 11-byte stored name.
  std::size_t root_entry(const Bytes& image, const std::string& stored) const {
    for (std::size_t at = layout.root_offset; at < layout.root_offset + layout.root_bytes; at += 32)
      if (std::equal(stored.begin(), stored.end(), image.begin() + static_cast<long>(at)))
        return at;
    ADD_FAILURE() << stored;
    return 0;
  }

  Bytes good;                        // the undamaged image
  FatLayout layout;                  // its layout
  std::vector<DirectoryEntry> root;  // its root listing
  std::uint32_t big_cluster = 0;     // first cluster of BIG, a directory of three clusters
};

TEST_F(DamagedImage, UnreadableBootSectorsAreRefusedWithAMessage) {
  const std::string path = (dir / "bad.img").string();
  Bytes garbage = good;
  for (std::size_t i = 0; i < 512; ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Bytes zero_sector_size = good;
  zero_sector_size[11] = zero_sector_size[12] = 0;
  Bytes table_too_small = good;
  table_too_small[22] = 1;  // one sector of FAT for 16,000 clusters
  Bytes no_data = good;
  no_data[19] = 40;  // fewer sectors than the FATs and the root take
  no_data[20] = 0;
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {garbage, path + ": no FAT file system found (bad boot sector)"},
      {zero_sector_size, path + ": no FAT file system found (bad boot sector)"},
      {table_too_small, path + ": no FAT file system found (bad boot sector)"},
      {no_data, path + ": no FAT file system found (bad boot sector)"},
      {Bytes(), path + ": no FAT file system found (bad boot sector)"},
      {Bytes(good.begin(), good.begin() + 20000),
       path + ": image is truncated (the file system needs 16777216 bytes, the image holds 20000)"},
  };
  for (const auto& [bytes, message] : cases) {
    write("bad.img", bytes);
    std::string error;
    EXPECT_FALSE(open("bad.img", &error));
    EXPECT_EQ(error, message);
  }
  std::string error;
  EXPECT_FALSE(open("absent.img", &error));
  EXPECT_EQ(error, (dir / "absent.img").string() + ": cannot open (No such file or directory)");
  // A folder, and what is not a file: a named pipe on Linux, the null device on Windows.
  fs::create_directory(dir / "folder.img");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  ASSERT_EQ(::mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  const std::string device = (dir / "pipe.img").string();
#endif
  for (const std::string& path : {(dir / "folder.img").string(), device}) {
    EXPECT_FALSE(open_disk_image(path, error)) << path;
    EXPECT_EQ(error, path + ": not a disk image");
  }
}

TEST_F(DamagedImage, ALoopingChainListsEachEntryOnce) {
  // BIG's second cluster leads back to its first.
  Bytes image = good;
  const std::uint32_t second = fat(image, big_cluster);
  set_fat(image, second, static_cast<std::uint16_t>(big_cluster));
  write("loop.img", image);
  const auto big = open("loop.img")->list(std::to_string(big_cluster));
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 30u);
  for (int n = 0; n < 30; ++n) EXPECT_EQ((*big)[n].name, "F" + std::to_string(n) + ".TXT");
}

TEST_F(DamagedImage, AChainThatBreaksKeepsTheEntriesReadBeforeTheBreak) {
  // 512-byte clusters: 16 entries each; BIG's first holds ".", ".." and 14 files.
  const std::vector<std::uint16_t> breaks = {0x0000, 0x0001, 0xFFF7, 0xFFF0};
  for (const std::uint16_t value : breaks) {
    Bytes image = good;
    set_fat(image, big_cluster, value);
    write("broken.img", image);
    const auto big = open("broken.img")->list(std::to_string(big_cluster));
    ASSERT_TRUE(big) << value;
    EXPECT_EQ(big->size(), 14u) << value;
  }
}

TEST_F(DamagedImage, ADirectoryOutsideTheVolumeListsNothing) {
  for (const std::uint16_t cluster : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFF0}}) {
    Bytes image = good;
    const std::size_t at = root_entry(image, "DIR        ");
    image[at + 26] = static_cast<std::uint8_t>(cluster);
    image[at + 27] = static_cast<std::uint8_t>(cluster >> 8);
    write("outside.img", image);
    auto volume = open("outside.img");
    const auto listed = volume->list("");
    ASSERT_TRUE(listed);
    const DirectoryEntry* entry = find(*listed, "DIR");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(volume->list(entry->locator)) << cluster;
  }
  auto volume = open("disk.img");
  for (const char* locator : {"0", "1", "99999", "-1", "x", "4294967296", "/5", "5/", "5//6"})
    EXPECT_FALSE(volume->list(locator)) << locator;
}

TEST_F(DamagedImage, ADirectoryThatLeadsBackAboveItselfListsNothing) {
  // DIR\SUB made to start where DIR starts, then where SUB itself starts.
  const std::uint32_t dir_cluster =
      static_cast<std::uint32_t>(std::stoul(find(root, "DIR")->locator));
  const std::uint64_t dir_start = layout.data_offset + (dir_cluster - 2ull) * 512;
  const std::string sub_name = "SUB        ";
  const auto sub_at =
      static_cast<std::size_t>(std::search(good.begin() + static_cast<long>(dir_start),
                                           good.begin() + static_cast<long>(dir_start + 512),
                                           sub_name.begin(), sub_name.end()) -
                               good.begin());
  const std::uint32_t sub_cluster = good[sub_at + 26] | (good[sub_at + 27] << 8);
  for (const std::uint32_t target : {dir_cluster, sub_cluster}) {
    Bytes image = good;
    const std::uint64_t sub_start = layout.data_offset + (sub_cluster - 2ull) * 512;
    // The directory that holds the looping entry: DIR itself, or SUB pointing at itself.
    std::uint64_t holder = target == dir_cluster ? sub_at : sub_start + 64;
    if (target == sub_cluster)
      std::copy(sub_name.begin(), sub_name.end(), image.begin() + static_cast<long>(holder));
    image[holder + 11] = 0x10;
    image[holder + 26] = static_cast<std::uint8_t>(target);
    image[holder + 27] = static_cast<std::uint8_t>(target >> 8);
    write("cycle.img", image);
    auto volume = open("cycle.img");
    const auto all = tree(*volume);
    const std::string looping = target == dir_cluster ? "DIR\\SUB" : "DIR\\SUB\\SUB";
    ASSERT_EQ(all.count(looping), 1u) << looping;
    EXPECT_FALSE(volume->list(all.at(looping).locator)) << looping;
  }
}

TEST_F(DamagedImage, ATruncatedDataAreaEndsTheListingsItCuts) {
  // Cut inside BIG's second cluster: its first stands, the rest of the volume is missing.
  const std::uint32_t second = fat(good, big_cluster);
  const std::uint64_t cut = layout.data_offset + (second - 2ull) * 512 + 100;
  write("short.img", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  auto volume = open("short.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(names(*volume->list("")), names(root));
  EXPECT_EQ(volume->list(std::to_string(big_cluster))->size(), 14u);
  EXPECT_TRUE(volume->free_space());
}

TEST_F(DamagedImage, DeletedLongNameAndLabelEntriesArePassedOver) {
  Bytes image = good;
  const std::size_t readme = root_entry(image, "README  TXT");
  image[readme] = 0x05;  // stands for a name that starts with E5h
  const std::size_t noarc = root_entry(image, "NOARC   TXT");
  image[noarc + 11] = 0x0F;  // now a long-name entry
  const std::size_t ro = root_entry(image, "RO      TXT");
  image[ro + 11] = 0x28;  // now a volume label
  const std::size_t dir_entry = root_entry(image, "DIR        ");
  image[dir_entry] = 0x00;  // the end of the directory
  write("marks.img", image);
  const auto listed = open("marks.img")->list("");
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"\xE5"
                                                      "EADME.TXT",
                                                      "HID.TXT", "SYS.TXT", "LONGFI~1.TEX"}));
}

TEST_F(DamagedImage, ANameOfBlanksIsPassedOverAndTheEntriesAfterItStayListed) {
  Bytes image = good;
  const std::size_t noarc = root_entry(image, "NOARC   TXT");
  std::fill_n(image.begin() + static_cast<long>(noarc), 11, ' ');
  write("blank.img", image);
  const auto listed = open("blank.img")->list("");
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"README.TXT", "RO.TXT", "HID.TXT", "SYS.TXT",
                                                      "LONGFI~1.TEX", "DIR", "HIDDEN", "BIG"}));
  // fsck.fat reads on past it too, and lists what follows: make_images.sh made the same damage
  // and kept what fsck.fat said of it.
  EXPECT_TRUE(image == prepared("blank.img")) << "blank.img of make_images.sh is another damage";
  const std::string checked = account("blank.fsck");
  EXPECT_NE(checked.find("Checking file /RO.TXT"), std::string::npos) << checked;
  EXPECT_NE(checked.find("Checking file /BIG"), std::string::npos) << checked;
}

// Counts, for each first cluster, the listings a volume gave with entries in them. A second one
// is noted and refused here, so that a walk that would list a shared directory once for each of
// its paths (2 to the power 29 times below) fails at once instead of running for hours.
class CountingVolume : public Volume {
 public:
  explicit CountingVolume(std::unique_ptr<Volume> inner) : inner_(std::move(inner)) {}
  std::optional<ClusterCounts> free_space() override { return inner_->free_space(); }
  bool is_remote() const override { return false; }
  std::optional<std::vector<DirectoryEntry>> list(std::string_view locator) override {
    auto listed = inner_->list(locator);
    if (!listed || locator.empty()) return listed;
    const std::string_view last = locator.substr(locator.rfind('/') + 1);
    const auto cluster = std::stoul(std::string(last.substr(0, last.find(':'))));
    if (++listings[cluster] == 1) return listed;
    listed_again.emplace_back(locator);
    return std::nullopt;
  }
  std::map<std::uint32_t, int> listings;  // listings with entries, by first cluster
  std::vector<std::string> listed_again;  // the locators of refused second listings

 private:
  std::unique_ptr<Volume> inner_;  // the image
};

TEST_F(PreparedFatImages, DirectoriesThatShareASubdirectoryListItOnce) {
  constexpr int depth = 30;  // as make_images.sh made it
  Bytes image = prepared("shared.img");
  share_subdirectories(image, depth);
  write("shared.img", image);
  std::uint64_t archive_bytes = 0;  // Fk.TXT holds 10k bytes, all with the archive bit
  for (int k = 1; k <= depth; ++k) archive_bytes += 10 * static_cast<std::uint64_t>(k);

  CountingVolume volume(open("shared.img"));
  std::uint64_t figure = 0;
  std::vector<std::string> files;
  std::function<void(const std::string&, const std::string&)> walk =
      [&](const std::string& path, const std::string& locator) {
        const auto listed = volume.list(locator);
        if (!listed) return;
        for (const DirectoryEntry& e : *listed) {
          if ((e.attribute & attribute_bits::directory) != 0) {
            walk(path + e.name + "\\", e.locator);
          } else {
            files.push_back(path + e.name);
            if (e.attribute == attribute_bits::archive) figure += e.size;
          }
        }
      };
  walk("", "");
  EXPECT_EQ(volume.listed_again, std::vector<std::string>{});
  EXPECT_EQ(figure, archive_bytes);
  EXPECT_EQ(volume.listings.size(), static_cast<std::size_t>(depth));
  std::vector<std::string> expected_files;
  std::string path;
  for (int k = 1; k <= depth; ++k) {
    path += "D" + std::to_string(k) + "\\";
    expected_files.push_back(path + "F" + std::to_string(k) + ".TXT");
  }
  std::sort(files.begin(), files.end());
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(files, expected_files);

  // D2 lists under the locator of its own entry, again and again, and not under E1's.
  auto plain = open("shared.img");
  const auto d1 = plain->list(find(*plain->list(""), "D1")->locator);
  ASSERT_TRUE(d1);
  const std::string d2 = find(*d1, "D2")->locator;
  const std::vector<std::string> d2_names = {"D3", "F2.TXT", "E2"};
  EXPECT_EQ(names(*plain->list(d2)), d2_names);
  EXPECT_FALSE(plain->list(find(*d1, "E1")->locator));
  EXPECT_EQ(names(*plain->list(d2)), d2_names);
}
}  // namespace
}  // namespace vaultless
