// The listings kept while the walk is inside a directory, and a volume whose listing fails.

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

TEST(DosSearch, VolumeWhoseListingFails) {
  auto v = volume_with({"FILE.TXT"});
  v->directory("BAD").file("BAD\\IN.TXT", 1);
  Drive c(std::move(v));
  c.volume->readable = false;
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_files), "");
  EXPECT_EQ(c.dos->probe_attributes("C:\\FILE.TXT").status, ProbeStatus::path_not_found);
  c.volume->readable = true;  // a failed listing is not kept
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_files), "FILE.TXT");

  // One directory that cannot be read, below a root that can.
  c.volume->on_list = [&](std::string_view locator) { c.volume->readable = locator != "BAD"; };
  EXPECT_EQ(c.dos->search_first("C:\\BAD\\*.*", mask_files), "");
  EXPECT_EQ(c.dos->probe_attributes("C:\\BAD\\IN.TXT").status, ProbeStatus::path_not_found);
  EXPECT_EQ(c.dos->search_first("C:\\FILE.TXT", mask_files), "FILE.TXT");
}

TEST(DosCache, RepositioningReadsNothingAgain) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("BIG");
  constexpr int subdirectories = 40;
  for (int i = 0; i < subdirectories; ++i) {
    const auto name = "BIG\\S" + std::to_string(i);
    v->directory(name).file(name + "\\F", 1);
  }
  Drive c(std::move(v));
  // The walk's pattern: enter each subdirectory, then restart the search and step it back.
  int p = 0;
  for (auto n = c.dos->search_first("C:\\BIG\\*.*", mask_directories); !n.empty();
       n = c.dos->search_next()) {
    ++p;
    const auto sub = "C:\\BIG\\" + std::string(n);
    EXPECT_EQ(all_names(*c.dos, sub + "\\*.*", mask_files), Names{"F"});
    EXPECT_EQ(c.dos->probe_attributes(sub + "\\F").status, ProbeStatus::found);
    EXPECT_EQ(c.dos->search_first(sub + "\\*.*", mask_directories), "F");
    c.dos->search_first("C:\\BIG\\*.*", mask_directories);
    for (int k = 1; k < p; ++k) c.dos->search_next();
  }
  EXPECT_EQ(p, subdirectories);
  EXPECT_EQ(c.volume->list_calls, 2 + subdirectories);  // root, BIG, each subdirectory once
}

TEST(DosCache, KeepsAncestorsAndLetsSiblingsGo) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("A").directory("A\\B").directory("A\\B\\C").directory("A\\D");
  std::vector<std::string> listed;
  v->on_list = [&](std::string_view locator) { listed.emplace_back(locator); };
  Drive c(std::move(v));
  c.dos->search_first("C:\\A\\B\\C\\*.*", mask_files);
  EXPECT_EQ(listed, (Names{"", "A", "A\\B", "A\\B\\C"}));
  listed.clear();
  c.dos->search_first("C:\\A\\B\\*.*", mask_files);
  c.dos->search_first("C:\\A\\*.*", mask_files);
  EXPECT_EQ(listed, Names{});  // ancestors of the directory used last are still at hand
  c.dos->search_first("C:\\A\\D\\*.*", mask_files);
  EXPECT_EQ(listed, Names{"A\\D"});
  c.dos->search_first("C:\\A\\B\\*.*", mask_files);  // a sibling of A\D: let go and read again
  EXPECT_EQ(listed, (Names{"A\\D", "A\\B"}));
  c.dos->search_first("C:\\*.*", mask_files);
  c.dos->search_first("C:\\A\\*.*", mask_files);  // no ancestor of the root
  EXPECT_EQ(listed, (Names{"A\\D", "A\\B", "A"}));
}

TEST(DosCache, SearchInProgressOutlivesItsListingsEviction) {
  auto v = volume_with({"X", "Y", "Z"});
  v->directory("OTHER").file("OTHER\\F", 1);
  v->directory("A").file("A\\P", 1).file("A\\Q", 1).file("A\\R", 1);
  Drive c(std::move(v));
  ASSERT_EQ(c.dos->search_first("C:\\A\\*.*", mask_files), "P");
  EXPECT_EQ(c.dos->probe_attributes("C:\\OTHER\\F").status, ProbeStatus::found);
  EXPECT_EQ(c.dos->search_next(), "Q");
  EXPECT_EQ(c.dos->search_next(), "R");
  EXPECT_EQ(c.dos->search_next(), "");
}

// Locators that begin with their directory's are kept as the rest of it; a listing holding one
// that does not is kept whole. Either way the volume is asked for each directory's own locator.
TEST(DosCache, AsksForEachDirectorysWholeLocator) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("A").directory("A\\B").directory("A\\B\\C").directory("ELSEWHERE");
  v->directory("ELSEWHERE\\D");
  DirectoryEntry jump;  // a directory of A whose locator is not below A's
  jump.name = "J";
  jump.attribute = 0x10;
  jump.locator = "ELSEWHERE";
  v->entry("A\\B", jump);
  std::vector<std::string> listed;
  v->on_list = [&](std::string_view locator) { listed.emplace_back(locator); };
  Drive c(std::move(v));
  EXPECT_EQ(c.dos->search_first("C:\\A\\B\\C\\*.*", mask_directories), "");
  EXPECT_EQ(c.dos->search_first("C:\\A\\B\\J\\*.*", mask_directories), "D");
  EXPECT_EQ(c.dos->search_first("C:\\A\\B\\J\\D\\*.*", mask_directories), "");
  EXPECT_EQ(c.dos->search_first("C:\\A\\B\\C\\*.*", mask_directories), "");
  EXPECT_EQ(c.dos->search_first("C:\\A\\*.*", mask_directories), "B");
  EXPECT_EQ(listed, (Names{"", "A", "A\\B", "A\\B\\C", "ELSEWHERE", "ELSEWHERE\\D", "A\\B\\C"}));
}

// A volume that vouches for unique compare forms (as the host's aliases are) has each directory
// found by the entry after the one found last, the walk's order, and by the index otherwise:
// looked up in order, out of order, a hidden one the walk's search passes over, a file's name,
// a name not there, one written in small letters, and below a subdirectory. Each lookup lists
// the one file that tells its directory apart, with the flag and without.
TEST(DosCache, DirectoriesOfUniqueCompareFormsAreFoundInAnyOrder) {
  const auto make_volume = [](bool unique) {
    auto v = std::make_unique<MemoryVolume>();
    v->file("F1", 1).directory("A").file("A\\IN_A", 1).file("F2", 1);
    v->directory("B").file("B\\IN_B", 1).directory("C").file("C\\IN_C", 1).file("D", 1);
    v->directory("E").file("E\\IN_E", 1).directory("E\\INNER").file("E\\INNER\\IN_INNER", 1);
    v->directory("H", 0x12).file("H\\IN_H", 1).file("F3", 1);
    v->unique_compare_forms = unique;
    return v;
  };
  struct Lookup {
    const char* directory;  // searched with "\*.*" after it
    Names files;            // what the file search lists there
  };
  const std::vector<std::vector<Lookup>> sequences = {
      {{"C:\\A", {"IN_A"}},
       {"C:\\B", {"IN_B"}},
       {"C:\\C", {"IN_C"}},
       {"C:\\E", {"IN_E"}},
       {"C:\\E\\INNER", {"IN_INNER"}}},
      {{"C:\\C", {"IN_C"}},
       {"C:\\A", {"IN_A"}},
       {"C:\\H", {"IN_H"}},
       {"C:\\D", {}},
       {"C:\\Z", {}},
       {"C:\\b", {"IN_B"}},
       {"C:\\E", {"IN_E"}},
       {"C:\\B", {"IN_B"}},
       {"C:\\A", {"IN_A"}}},
      {{"C:\\H", {"IN_H"}}, {"C:\\A", {"IN_A"}}, {"C:\\B", {"IN_B"}}},
      {{"C:\\A", {"IN_A"}}, {"C:\\C", {"IN_C"}}, {"C:\\B", {"IN_B"}}, {"C:\\E", {"IN_E"}}},
  };
  for (const bool unique : {true, false}) {
    for (const auto& sequence : sequences) {
      Drive c(make_volume(unique));
      for (const auto& k : sequence) {
        const std::string directory = k.directory;
        EXPECT_EQ(all_names(*c.dos, directory + "\\*.*", mask_files), k.files)
            << directory << (unique ? " unique" : "");
        const auto probe = c.dos->probe_attributes(directory);
        const bool is_directory = !k.files.empty();
        EXPECT_EQ(probe.status == ProbeStatus::found && (probe.attribute & 0x10) != 0, is_directory)
            << directory << (unique ? " unique" : "");
      }
    }
  }
}

}  // namespace
}  // namespace vaultless
