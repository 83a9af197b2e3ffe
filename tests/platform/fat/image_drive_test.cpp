// A FAT image served through the DOS services, as the program sees it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/prepared_fat_images.h"

namespace vaultless {
namespace {

TEST_F(PreparedFatImages, DosServicesWalkAnImageDrive) {
  copy("floppy.img", "disk.img");
  DriveMap drives;
  // Key 3 is drive C:, the same number that get_disk_free_space takes and the letter that the
  // paths below use.
  drives[3] = open("disk.img");
  DosServices dos(std::move(drives));
  const auto registers = dos.get_disk_free_space(3);
  // As in DOS function 36h, AX holds sectors per cluster, CX bytes per sector and DX total
  // clusters.
  EXPECT_EQ(registers.ax, 1);
  EXPECT_EQ(registers.cx, 512);
  EXPECT_EQ(registers.dx, 2847);
  std::vector<std::string> files;
  for (std::string_view name = dos.search_first("C:\\*.*", 32); !name.empty();
       name = dos.search_next())
    files.emplace_back(name);
  EXPECT_EQ(files, (std::vector<std::string>{"README.TXT", "NOARC.TXT", "RO.TXT", "LONGFI~1.TEX"}));
  std::vector<std::string> directories;
  // Mask 16 adds directories to the ordinary files instead of selecting only them, so each match's
  // attribute byte is tested before the next search replaces it.
  for (std::string_view name = dos.search_first("C:\\*.*", 16); !name.empty();
       name = dos.search_next())
    if (dos.get_transfer_area().bytes[TransferArea::attribute_offset] & attribute_bits::directory)
      directories.emplace_back(name);
  EXPECT_EQ(directories, (std::vector<std::string>{"DIR", "BIG"}));
  EXPECT_EQ(dos.search_first("C:\\DIR\\SUB\\DEEP.BIN", 32), "DEEP.BIN");
  const auto& area = dos.get_transfer_area().bytes;
  // Joins the size's low two bytes, low byte first: 232 + 3 * 256 = 1000.
  EXPECT_EQ(area[TransferArea::size_offset] | (area[TransferArea::size_offset + 1] << 8), 1000);
  EXPECT_EQ(dos.probe_attributes("C:\\NOARC.TXT").attribute, 0x00);
  // The path resolves through HIDDEN although the directory search above does not return that
  // name.
  EXPECT_EQ(dos.probe_attributes("C:\\HIDDEN\\SECRET.TXT").attribute, 0x20);
}

}  // namespace
}  // namespace vaultless
