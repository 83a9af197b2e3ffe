// The services as the program calls them: the attribute probe, free space and the remote bit.

#include "platform/dos_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

TEST(DosProbe, ReportsHowItEnded) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("DIR").file("DIR\\FILE.TXT", 9, 0x20).file("HID.SYS", 1, 0x06);
  v->file("LABEL", 0, 0x08);
  Drive c(std::move(v));
  struct Case {
    const char* name;
    ProbeStatus status;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {"C:\\DIR\\FILE.TXT", ProbeStatus::found, 0x20},
      {"c:\\dir\\file.txt", ProbeStatus::found, 0x20},
      {"C:\\DIR", ProbeStatus::found, 0x10},
      {"C:\\HID.SYS", ProbeStatus::found, 0x06},
      {"C:\\LABEL", ProbeStatus::file_not_found, 0},
      {"C:\\DIR\\GONE.TXT", ProbeStatus::file_not_found, 0},
      {"C:\\*.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\F?LE.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\NOPE\\FILE.TXT", ProbeStatus::path_not_found, 0},
      {"C:\\DIR\\FILE.TXT\\X", ProbeStatus::path_not_found, 0},
      {"Q:\\FILE.TXT", ProbeStatus::path_not_found, 0},
  };
  for (const auto& k : cases) {
    const auto result = c.dos->probe_attributes(k.name);
    EXPECT_EQ(result.status, k.status) << k.name;
    EXPECT_EQ(result.attribute, k.attribute) << k.name;
  }
}

TEST(DosDrives, FreeSpaceRegistersAndRemoteBit) {
  auto remote = std::make_unique<MemoryVolume>();
  remote->remote = true;
  auto silent = std::make_unique<MemoryVolume>();
  silent->space = std::nullopt;
  DriveMap map;
  map[3] = std::make_unique<MemoryVolume>();
  map[4] = std::move(remote);
  map[5] = std::move(silent);
  DosServices dos(std::move(map));

  const auto c = dos.get_disk_free_space(3);
  EXPECT_EQ(c.ax, 4);
  EXPECT_EQ(c.bx, 100);
  EXPECT_EQ(c.cx, 512);
  EXPECT_EQ(c.dx, 1000);
  EXPECT_EQ(dos.get_disk_free_space(5).ax, 0xFFFF);  // a drive that stopped answering
  EXPECT_EQ(dos.get_disk_free_space(6).ax, 0xFFFF);  // no such drive
  EXPECT_EQ(dos.get_disk_free_space(1).ax, 0xFFFF);

  EXPECT_EQ(dos.is_drive_remote(3), 0);
  EXPECT_EQ(dos.is_drive_remote(4), 0x1000);
  EXPECT_EQ(dos.is_drive_remote(6), 0);
}

}  // namespace
}  // namespace vaultless
