// FAT12, FAT16 and FAT32 volumes read as mtools and Linux read them.

#include "platform/fat/fat_volume.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/common/cluster_counts.h"
#include "support/fat_images.h"

namespace vaultless {
namespace {

// One kind of image: how it is made, which FAT type it must give, and the name for mtools.
struct Kind {
  const char* name;
  const char* make;    // shell command in the test directory, making disk.img
  const char* mtools;  // the image as mtools names it
  const char* fsck;    // fsck.fat reporting on the volume
  FatType type;
};

constexpr const char* whole_fsck = "fsck.fat -n -v disk.img";

class FatKinds : public FatImages, public ::testing::WithParamInterface<Kind> {};

TEST_P(FatKinds, ListsWhatMtoolsStoredAndFreeSpaceAsMtoolsCounts) {
  const Kind& kind = GetParam();
  sh(cd() + "(" + kind.make + ") >/dev/null 2>&1");
  fill(kind.mtools);
  const Bytes before = bytes_of("disk.img");
  const auto modified = fs::last_write_time(dir / "disk.img");

  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(type_of(*volume), kind.type);
  EXPECT_FALSE(volume->is_remote());
  expect_filled_tree(*volume);

  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  const std::uint64_t free_bytes = mtools_free_bytes(kind.mtools);
  const auto& layout = dynamic_cast<FatVolume&>(*volume).layout();
  if (layout.cluster_count > 65535) {
    const std::uint64_t cluster = layout.cluster_bytes;
    const ClusterCounts want = dos_cluster_counts(layout.cluster_count * cluster, free_bytes);
    EXPECT_EQ(space->sectors_per_cluster, want.sectors_per_cluster);
    EXPECT_EQ(space->free_clusters, want.free_clusters);
    EXPECT_EQ(space->total_clusters, want.total_clusters);
  } else {
    EXPECT_EQ(
        std::uint64_t{space->free_clusters} * space->sectors_per_cluster * space->bytes_per_sector,
        free_bytes);
    EXPECT_EQ(space->bytes_per_sector, 512);
    EXPECT_EQ(space->sectors_per_cluster, 1);
  }
  const auto [used, total] = fsck_clusters(kind.fsck);
  EXPECT_EQ(layout.cluster_count, total);
  EXPECT_EQ(free_bytes, (total - used) * layout.cluster_bytes);

  volume.reset();
  EXPECT_EQ(bytes_of("disk.img"), before);
  EXPECT_EQ(fs::last_write_time(dir / "disk.img"), modified);
}

INSTANTIATE_TEST_SUITE_P(
    Images, FatKinds,
    ::testing::Values(
        Kind{"Floppy144", "mkfs.fat -n FLOPPY -C disk.img 1440", "disk.img", whole_fsck,
             FatType::fat12},
        Kind{"Fat16", "mkfs.fat -F 16 -s 1 -n HARD -C disk.img 16384", "disk.img", whole_fsck,
             FatType::fat16},
        Kind{"Fat32", "mkfs.fat -F 32 -s 1 -n LARGE -C disk.img 40000", "disk.img", whole_fsck,
             FatType::fat32},
        // A hard disk: an MBR with one FAT16 partition (type 06h) from sector 2048.
        Kind{"HardDisk",
             "truncate -s 17M disk.img && printf '\\006' | dd of=disk.img bs=1 seek=450 "
             "conv=notrunc && printf '\\000\\010\\000\\000\\000\\200\\000\\000' | dd of=disk.img "
             "bs=1 seek=454 conv=notrunc && printf '\\125\\252' | dd of=disk.img bs=1 seek=510 "
             "conv=notrunc && mkfs.fat -F 16 -s 1 -h 2048 --offset 2048 disk.img 16384",
             "disk.img@@1M",
             "dd if=disk.img of=part.img bs=1M skip=1 2>/dev/null && fsck.fat -n -v part.img",
             FatType::fat16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImages, ASmallFat32IsReadAsFat32AsLinuxReadsIt) {
  // Fewer clusters than FAT32 is meant for; mkfs.fat makes it with a warning.
  sh(cd() + "mkfs.fat -F 32 -s 1 -C disk.img 20000 >/dev/null 2>&1");
  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(type_of(*volume), FatType::fat32);
  EXPECT_EQ(volume->list("")->size(), 0u);
  const auto [used, total] = fsck_clusters(whole_fsck);
  const auto space = volume->free_space();
  EXPECT_EQ(space->total_clusters, total);
  EXPECT_EQ(space->free_clusters, total - used);
}

TEST_F(FatImages, FloppyReportsItsRealGeometry) {
  sh(cd() + "mkfs.fat -C disk.img 1440 >/dev/null");
  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  // 2880 sectors less 1 boot, 2 x 9 FAT and 14 root sectors: 2847 clusters, all free.
  EXPECT_EQ(space->sectors_per_cluster, 1);
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_EQ(space->total_clusters, 2847);
  EXPECT_EQ(space->free_clusters, 2847);
  EXPECT_EQ(volume->list("")->size(), 0u);
}

// Partitions 1 (FAT12, type 01h), 2 (Linux, 83h, no FAT), 3 (extended) holding logical
// drives 5 (FAT16, 06h) and 6 (FAT16 of type 0Eh).
}  // namespace
}  // namespace vaultless
