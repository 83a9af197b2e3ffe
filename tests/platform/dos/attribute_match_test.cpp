// Which entries a search's attribute mask lets through, and directories of dot entries only.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

TEST(DosAttributes, MaskDecidesWhichEntriesMatch) {
  auto v = std::make_unique<MemoryVolume>();
  // The dot entries carry the directory bit, yet no expected list below holds them, not even for
  // the masks that let directories through.
  v->entry("", DirectoryEntry{".", attribute_bits::directory, 0, 0, 0, ""});
  v->entry("", DirectoryEntry{"..", attribute_bits::directory, 0, 0, 0, ""});
  v->file("PLAIN", 1, 0x00).file("RO", 1, 0x01).file("ARC", 1, 0x20).file("ROARC", 1, 0x21);
  v->file("HID", 1, 0x02).file("SYS", 1, 0x04).file("HIDSYS", 1, 0x26);
  v->file("LABEL", 0, 0x08);
  v->directory("DIR").directory("HIDDIR", 0x12).directory("SYSDIR", 0x14);
  Drive c(std::move(v));
  struct Case {
    std::uint16_t mask;
    Names expected;
  };
  // Read-only and archive bits never keep an entry out, while hidden, system and directory entries
  // need a mask that admits them. The label mask works the other way: 0x08 yields the label alone,
  // without the plain files the other masks return. Names are expected in the order they were
  // added.
  const Case cases[] = {
      {mask_files, {"PLAIN", "RO", "ARC", "ROARC"}},
      {mask_directories, {"PLAIN", "RO", "ARC", "ROARC", "DIR"}},
      {mask_probe,
       {"PLAIN", "RO", "ARC", "ROARC", "HID", "SYS", "HIDSYS", "DIR", "HIDDIR", "SYSDIR"}},
      {0x08, {"LABEL"}},
  };
  for (const auto& k : cases) EXPECT_EQ(all_names(*c.dos, "C:\\*.*", k.mask), k.expected) << k.mask;
}

TEST(DosAttributes, DirectoryOfOnlyDotEntriesYieldsNothing) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("EMPTY");
  v->entry("EMPTY", DirectoryEntry{".", attribute_bits::directory, 0, 0, 0, "EMPTY"});
  v->entry("EMPTY", DirectoryEntry{"..", attribute_bits::directory, 0, 0, 0, ""});
  Drive c(std::move(v));
  EXPECT_EQ(c.dos->search_first("C:\\EMPTY\\*.*", mask_directories), "");
  EXPECT_EQ(c.dos->search_first("C:\\EMPTY\\.", mask_probe), "");
  // The directory EMPTY itself is found and only the last name has no match, hence file_not_found
  // and not path_not_found.
  EXPECT_EQ(c.dos->probe_attributes("C:\\EMPTY\\..").status, ProbeStatus::file_not_found);
}

}  // namespace
}  // namespace vaultless
