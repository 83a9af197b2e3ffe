// Partitioned hard-disk images: the first FAT partition, or the numbered one.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/prepared_fat_images.h"

namespace vaultless {
namespace {

// Three volumes that make_images.sh made in one file, at sectors 64 (FAT12, ONE.TXT), 8256
// (FAT16, FIVE.TXT) and 16512 (FAT16, SIX.TXT), and the partition tables written around them.
class PartitionedImage : public PreparedFatImages {
 protected:
  void SetUp() override {
    PreparedFatImages::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the image would be built on a failed fixture.
    if (HasFatalFailure()) return;
    Bytes image = prepared("partitions.img");
    put_slot(image, 0, 0, {0x01, 64, 4096});
    put_slot(image, 0, 1, {0x83, 4160, 2048});
    // The extended partition starts at sector 8192, which holds the first table of the logical
    // chain instead of a boot sector.
    put_slot(image, 0, 2, {0x05, 8192, 24576});
    put_slot(image, 8192 * 512, 0, {0x06, 64, 8192});  // logical 5 at 8256
    // A link counts from the start of the extended partition, 8192 + 8256 = 16448, where the next
    // table lies, while a logical volume counts from its own table, 8192 + 64 = 8256. The length
    // takes in the 64 sectors before the volume.
    put_slot(image, 8192 * 512, 1, {0x05, 8256 + 8192 - 8192, 8192 + 64});
    put_slot(image, 16448 * 512, 0, {0x0E, 64, 8192});  // logical 6 at 16512
    write("disk.img", image);
  }
};

TEST_F(PartitionedImage, ChoosesTheFirstFatPartitionOrTheNumberedOne) {
  const std::map<std::string, std::string> cases = {{"disk.img", "ONE.TXT"},
                                                    {"disk.img@1", "ONE.TXT"},
                                                    {"disk.img@5", "FIVE.TXT"},
                                                    {"disk.img@6", "SIX.TXT"}};
  for (const auto& [path, file] : cases) {
    auto volume = open(path);
    ASSERT_TRUE(volume) << path;
    const auto root = volume->list("");
    ASSERT_TRUE(root) << path;
    EXPECT_EQ(names(*root), std::vector<std::string>{file}) << path;
    // With a suffix no file has this exact name, so the check must look past "@5" to disk.img.
    EXPECT_TRUE(is_disk_image_path((dir / path).string())) << path;
  }
  EXPECT_FALSE(is_disk_image_path((dir / "absent.img@1").string()));
  EXPECT_FALSE(is_disk_image_path(dir.string()));
}

TEST_F(PartitionedImage, RefusesPartitionsThatHoldNoFatVolume) {
  const std::string base = (dir / "disk.img").string();
  // Partition 2 lies in the image but holds no FAT volume, and 3 is the extended partition itself;
  // slot 4 is unused, and the logical chain ends at 6.
  const std::map<std::string, std::string> cases = {
      {"disk.img@2", base + "@2: no FAT file system found (bad boot sector)"},
      {"disk.img@3", base + "@3: no FAT file system found (bad boot sector)"},
      {"disk.img@4", base + "@4: no partition 4 in the image"},
      {"disk.img@7", base + "@7: no partition 7 in the image"}};
  for (const auto& [path, message] : cases) {
    std::string error;
    EXPECT_FALSE(open(path, &error)) << path;
    EXPECT_EQ(error, message);
  }
}

TEST_F(PartitionedImage, AFileNamedWithTheSuffixWins) {
  // SetUp has already written disk.img, whose partition 5 holds FIVE.TXT, so the name listed tells
  // which of the two was opened.
  copy("suffixed.img", "disk.img@5");  // a floppy holding OWN.TXT
  auto volume = open("disk.img@5");
  ASSERT_TRUE(volume);
  EXPECT_EQ(names(*volume->list("")), std::vector<std::string>{"OWN.TXT"});
}

}  // namespace
}  // namespace vaultless
