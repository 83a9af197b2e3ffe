// FAT12, FAT16 and FAT32 volumes read as mtools and Linux read them.

#include "platform/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/common/cluster_counts.h"
#include "support/prepared_fat_images.h"

namespace vaultless {
namespace {

// One kind of image, as make_images.sh made and filled it (NAME.img, with NAME.mdir and
// NAME.fsck), and the FAT type it must give.
struct Kind {
  const char* name;
  FatType type;
};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

class FatKinds : public PreparedFatImages, public ::testing::WithParamInterface<Kind> {};

TEST_P(FatKinds, ListsWhatMtoolsStoredAndFreeSpaceAsMtoolsCounts) {
  const Kind& kind = GetParam();
  copy(std::string(kind.name) + ".img", "disk.img");
  const Bytes before = bytes_of("disk.img");
  const auto modified = fs::last_write_time(dir / "disk.img");

  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(type_of(*volume), kind.type);
  EXPECT_FALSE(volume->is_remote());
  expect_filled_tree(*volume);

  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  const std::uint64_t free_bytes = mdir_free_bytes(account(std::string(kind.name) + ".mdir"));
  ASSERT_GT(free_bytes, 0u);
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
  const auto [used, total] = fsck_clusters(account(std::string(kind.name) + ".fsck"));
  EXPECT_EQ(layout.cluster_count, total);
  EXPECT_EQ(free_bytes, (total - used) * layout.cluster_bytes);

  volume.reset();
  EXPECT_EQ(bytes_of("disk.img"), before);
  EXPECT_EQ(fs::last_write_time(dir / "disk.img"), modified);
}

// A floppy, FAT16 and FAT32 volumes, and a hard disk: an MBR with one FAT16 partition (type 06h)
// from sector 2048.
INSTANTIATE_TEST_SUITE_P(Images, FatKinds,
                         ::testing::Values(Kind{"floppy144", FatType::fat12},
                                           Kind{"fat16", FatType::fat16},
                                           Kind{"fat32", FatType::fat32},
                                           Kind{"harddisk", FatType::fat16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreparedFatImages, ASmallFat32IsReadAsFat32AsLinuxReadsIt) {
  // Fewer clusters than FAT32 is meant for; mkfs.fat made it with a warning.
  copy("small32.img", "disk.img");
  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(type_of(*volume), FatType::fat32);
  EXPECT_EQ(volume->list("")->size(), 0u);
  const auto [used, total] = fsck_clusters(account("small32.fsck"));
  ASSERT_GT(total, 0u);
  const auto space = volume->free_space();
  EXPECT_EQ(space->total_clusters, total);
  EXPECT_EQ(space->free_clusters, total - used);
}

TEST_F(PreparedFatImages, FloppyReportsItsRealGeometry) {
  copy("empty144.img", "disk.img");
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
