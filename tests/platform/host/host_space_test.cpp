// Size, free space and remote drives of host file systems.

#include "platform/host/host_space.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/common/cluster_counts.h"
#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

// Each case works back from the drive's size in bytes. With 512-byte sectors, 4 sectors make a
// cluster of 2048 bytes, so 104857600 bytes are 51200 clusters and 52428800 free bytes are 25600.
// Two sectors to a cluster would give 102400 clusters, more than the 65535 a 16-bit count holds.
TEST(HostSpace, ClustersAsDos71ShowsLargeDrives) {
  struct Case {
    std::uint64_t total, free;
    ClusterCounts expected;
  };
  const Case cases[] = {
      {104857600, 52428800, {4, 25600, 512, 51200}},                               // 100 MB
      {std::uint64_t{10} << 40, std::uint64_t{5} << 40, {64, 65535, 512, 65535}},  // 10 TiB
      {2147450880, 0, {64, 0, 512, 65535}},
  };
  for (const auto& c : cases) {
    const ClusterCounts got = dos_cluster_counts(c.total, c.free);
    EXPECT_EQ(got.sectors_per_cluster, c.expected.sectors_per_cluster) << c.total;
    EXPECT_EQ(got.free_clusters, c.expected.free_clusters) << c.total;
    EXPECT_EQ(got.bytes_per_sector, c.expected.bytes_per_sector) << c.total;
    EXPECT_EQ(got.total_clusters, c.expected.total_clusters) << c.total;
  }
  // The figures of a real volume depend on the machine, so this part checks just the sector size
  // and that free never exceeds total.
  TempDir d;
  auto volume = open_volume(d.path);
  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_LE(space->free_clusters, space->total_clusters);
}

TEST(HostSpace, KnowsNetworkAndOpticalFileSystems) {
  EXPECT_TRUE(is_remote_type(0x6969));       // NFS
  EXPECT_TRUE(is_remote_type(0xFF534D42));   // CIFS
  EXPECT_TRUE(is_remote_type(0xFE534D42));   // SMB2
  EXPECT_TRUE(is_remote_type(0x01021997));   // 9p
  EXPECT_TRUE(is_remote_type(0x9660));       // ISO 9660
  EXPECT_TRUE(is_remote_type(0x15013346));   // UDF
  EXPECT_FALSE(is_remote_type(0xEF53));      // ext4
  EXPECT_FALSE(is_remote_type(0x01021994));  // tmpfs
  // The type and source strings decide here: a FUSE type number says nothing about whether a
  // server stands behind the mount.
  EXPECT_TRUE(is_network_fuse("fuse.sshfs", "me@host:/home/me"));
  EXPECT_TRUE(is_network_fuse("fuse.rclone", "gdrive:"));
  EXPECT_TRUE(is_network_fuse("fuse", "//server/share"));
  EXPECT_FALSE(is_network_fuse("fuseblk", "/dev/sdb1"));
  EXPECT_FALSE(is_network_fuse("fuse.portal", "portal"));
  TempDir d;
  // The directory is the same in both calls, so the flag alone makes the second volume remote.
  EXPECT_FALSE(open_volume(d.path)->is_remote());
  EXPECT_TRUE(open_volume(d.path, true)->is_remote());
}

}  // namespace
}  // namespace vaultless
