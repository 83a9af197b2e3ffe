// A host directory served through the DOS services, as the program sees it.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/drive_map/drive_setting.h"
#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

TEST(HostDrive, ServesDosSearchesAndProbes) {
  TempDir d;
  write_file(d / "Long File Name.txt", "1234567");
  write_file(d / "readme.txt", "12");
  fs::create_directory(d / "docs");
  write_file(d / "docs" / "a.doc", "1");
  set_dosattrib(d / "readme.txt", "0x21");
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  Names files;
  for (auto n = dos.search_first("C:\\*.*", 32); !n.empty(); n = dos.search_next())
    files.emplace_back(n);
  EXPECT_EQ(files, (Names{"LONGFI~1.TXT", "README.TXT"}));
  ASSERT_EQ(dos.search_first("C:\\LONGFI~1.TXT", 32), "LONGFI~1.TXT");
  const auto& area = dos.get_transfer_area().bytes;
  EXPECT_EQ(area[TransferArea::attribute_offset], 0x20);
  EXPECT_EQ(area[TransferArea::size_offset], 7);
  EXPECT_EQ(dos.probe_attributes("C:\\README.TXT").attribute, 0x21);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS\\A.DOC").attribute, 0x20);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS").attribute, 0x10);
  EXPECT_EQ(dos.is_drive_remote(3) & 0x1000, 0);
  EXPECT_NE(dos.get_disk_free_space(3).ax, 0xFFFF);
}

}  // namespace
}  // namespace vaultless
