// Reading this process's mount table from the system.

#include "platform/host/mount_table.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/host_tree.h"

namespace vaultless {
namespace {

// The number of mounts findmnt lists in this process's mount namespace, -1 without findmnt.
int findmnt_count() {
  FILE* pipe = popen("findmnt --list --noheadings --output TARGET 2>/dev/null", "r");
  if (pipe == nullptr) return -1;
  int lines = 0;
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe))
    if (c == '\n') ++lines;
  return pclose(pipe) == 0 ? lines : -1;
}

// A drive's root with a file system mounted below it (not on it): every mount of a table counts,
// pseudo file systems too, and a mount point beside the root that shares the start of its name
// does not.
TEST(MountTable, TellsWhetherAFileSystemIsMountedBelowADirectory) {
  const auto mounts = parse_mount_table(
      "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "29 28 0:5 / /srv/data rw - ext4 /dev/sdb1 rw\n"
      "30 28 0:6 / /srv/data/deep/file.txt rw - ext4 /dev/sdb1 rw\n"
      "31 28 0:7 / /home/me\\040too rw - tmpfs tmpfs rw\n"
      "32 28 0:8 / /proc rw - proc proc rw\n");
  const std::pair<const char*, bool> cases[] = {
      {"/", true},
      {"/srv", true},
      {"/srv/", true},
      {"/srv/data", true},
      {"/srv/data/", true},
      {"/srv/data/deep", true},
      {"/srv/dat", false},
      {"/srv/data/deep/file.txt", false},
      {"/home", true},
      {"/home/me", false},
      {"/home/me too", false},
      {"/usr", false},
  };
  for (const auto& [directory, below] : cases)
    EXPECT_EQ(has_mount_below(mounts, directory), below) << directory;
  EXPECT_FALSE(has_mount_below({}, "/"));
}

TEST(MountTable, ReadsTheWholeTableOfManyBlocks) {
  TempDir dir;
  in_mount_namespace([&]() -> std::string {
    // Enough mounts of a name of 100 characters that the table runs to many blocks of reading.
    constexpr int count = 300;
    const std::string stem = (fs::path(dir.path) / std::string(100, 'm')).string();
    for (int i = 0; i < count; ++i) {
      const std::string point = stem + std::to_string(i);
      fs::create_directory(point);
      if (mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16k") != 0)
        return i == 0 ? "skip: no tmpfs mounts here" : "mount of " + point + " failed";
    }
    const std::vector<MountEntry> table = read_mount_table();
    const int listed = findmnt_count();
    if (listed < 0) return "findmnt is missing: install util-linux";
    if (static_cast<int>(table.size()) != listed)
      return "read " + std::to_string(table.size()) + " mounts, findmnt lists " +
             std::to_string(listed);
    // The table is in mount order, so the ones just made are its last, in the order made.
    for (int i = 0; i < count; ++i) {
      const MountEntry& entry = table[table.size() - count + i];
      if (entry.mount_point != stem + std::to_string(i) || entry.type != "tmpfs")
        return "mount " + std::to_string(i) + " read as " + entry.mount_point + " " + entry.type;
    }
    return "";
  });
}

}  // namespace
}  // namespace vaultless
