// Paths as searches read them: drive letters, missing and misnamed parts, case folded.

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

TEST(DosSearch, ErrorsYieldTheEmptyName) {
  auto v = volume_with({"FILE.TXT"});
  v->directory("DIR").file("DIR\\IN.TXT", 1);
  Drive c(std::move(v));
  for (const char* mask : {"Q:\\*.*", "C:\\NOPE\\*.*", "C:\\FILE.TXT\\*.*", "C:\\*.ZZZ", "*.*", "",
                           "C:\\D*\\*.*", "C:\\\\DIR\\*.*"}) {
    ASSERT_EQ(c.dos->search_first("C:\\*.*", mask_files), "FILE.TXT");
    EXPECT_EQ(c.dos->search_first(mask, mask_files), "") << mask;
    EXPECT_EQ(c.dos->search_next(), "") << mask;  // the failed search also ended the old one
  }
  EXPECT_EQ(c.dos->search_next(), "");  // with no search at all
}

TEST(DosSearch, ComponentsFoldCase) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("lower").file("lower\\x", 5).directory("lower\\deep").file("lower\\deep\\y", 6);
  Drive c(std::move(v));
  for (const char* mask : {"C:\\LOWER\\X", "C:\\lower\\X", "c:\\Lower\\x"})
    EXPECT_EQ(c.dos->search_first(mask, mask_files), "x") << mask;
  EXPECT_EQ(c.dos->search_first("C:\\LOWER\\DEEP\\*.*", mask_files), "y");
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_directories), "lower");
}

}  // namespace
}  // namespace vaultless
