// The machine's drives from C: upward, as Wine's drive letters and their registered types make
// them: C: the prefix's own, D: network, E: CD-ROM, F: and G: hard disks (scripts/windows-tests.sh
// lays them out).

#include "platform/windows/machine_drives.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/drive_map/drive_map.h"

namespace vaultless {
namespace {

TEST(MachineDrives, EveryLetterWithTheRemoteMarkOfItsType) {
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_REMOTE))
      << "drive D: is not the network drive: run the tests through scripts/windows-tests.sh";
  const DriveMap drives = windows_machine_drives();
  const std::pair<DriveNumber, bool> expected[] = {
      {3, false}, {4, true}, {5, true}, {6, false}, {7, false}};
  ASSERT_EQ(drives.size(), std::size(expected));
  for (const auto& [drive, remote] : expected) {
    const auto found = drives.find(drive);
    ASSERT_NE(found, drives.end()) << drive_letter(drive);
    EXPECT_EQ(found->second->is_remote(), remote) << drive_letter(drive);
  }
  // The same map when VAULTLESS_DRIVES is not set.
  std::string error;
  const auto loaded = load_drive_map(nullptr, error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), drives.size());
}

TEST(MachineDrives, FreeSpaceAsDos71ReportedIt) {
  const DriveMap drives = windows_machine_drives();
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
  const auto counts = drives.at(3)->free_space();
  ASSERT_TRUE(counts);
  // 512-byte sectors, clusters of at most 64 of them, at most 65,535 clusters.
  EXPECT_EQ(counts->bytes_per_sector, 512);
  EXPECT_LE(counts->sectors_per_cluster, 64);
  const std::uint64_t cluster = std::uint64_t{counts->sectors_per_cluster} * 512;
  const std::uint64_t shown = cluster * counts->total_clusters;
  const std::uint64_t largest = 2'147'450'880;
  if (total.QuadPart >= largest) {
    EXPECT_EQ(shown, largest);
  } else {
    EXPECT_LE(shown, total.QuadPart);
    EXPECT_GT(shown + cluster, total.QuadPart);
  }
  EXPECT_LE(counts->free_clusters, counts->total_clusters);
}

}  // namespace
}  // namespace vaultless
