// Paths as searches read them: drive letters, missing and misnamed parts, case folded.

#include "platform/dos/dos_path.h"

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

// One parse after another into the same storage, as the walk parses its paths: each gives the
// drive, the directories in their 11-character compare form and the last part of its own path,
// whatever the path before it shared with it.
TEST(DosPathParse, EachPathAfterAnyOther) {
  struct Case {
    const char* path;
    bool parsed;
    DriveNumber drive;
    std::vector<std::string> directories;  // name (8) and extension (3), blank-padded
    const char* last;
    bool wildcard;
  };
  const std::vector<Case> cases = {
      {"C:\\A\\B\\F.TXT", true, 3, {"A          ", "B          "}, "F.TXT", false},
      {"C:\\A\\B\\G.TXT", true, 3, {"A          ", "B          "}, "G.TXT", false},
      {"C:\\A\\BC\\X", true, 3, {"A          ", "BC         "}, "X", false},
      {"C:\\A\\BC\\D\\E\\Y",
       true,
       3,
       {"A          ", "BC         ", "D          ", "E          "},
       "Y",
       false},
      {"C:\\A\\..\\D\\Y", true, 3, {"D          "}, "Y", false},
      {"C:\\A\\..\\D\\Z", true, 3, {"D          "}, "Z", false},
      {"C:\\A\\..\\D\\E\\Z", true, 3, {"D          ", "E          "}, "Z", false},
      {"c:\\a\\b\\w", true, 3, {"A          ", "B          "}, "w", false},
      {"D:\\a\\b\\w", true, 4, {"A          ", "B          "}, "w", false},
      {"D:a\\b", true, 4, {"A          "}, "b", false},
      {"D:\\a\\b", true, 4, {"A          "}, "b", false},
      {"Q", false, 0, {}, "", false},
      {"D:\\a\\b\\c", true, 4, {"A          ", "B          "}, "c", false},
      {"D:\\a*\\b\\c", true, 4, {"A*         ", "B          "}, "c", true},
      {"D:\\a*\\b\\d", true, 4, {"A*         ", "B          "}, "d", true},
      {"D:\\a\\b\\d", true, 4, {"A          ", "B          "}, "d", false},
      {"D:\\a\\b\\.\\c", true, 4, {"A          ", "B          "}, "c", false},
      {"D:\\a\\b\\c\\.", true, 4, {"A          ", "B          ", "C          "}, ".", false},
      {"D:\\\\x", true, 4, {"           "}, "x", false},
      {"D:\\", true, 4, {}, "", false},
      {"D:", true, 4, {}, "", false},
      {"D:x", true, 4, {}, "x", false},
      {"D:y.z", true, 4, {}, "y.z", false},
      {"D:\\y", true, 4, {}, "y", false},
      {"D:\\y\\z", true, 4, {"Y          "}, "z", false},
      {"D:", true, 4, {}, "", false},
      {"D:\\LONGNAME.EXTENSION\\f", true, 4, {"LONGNAMEEXT"}, "f", false},
      {"D:\\LONGNAME.EXTENSION\\g", true, 4, {"LONGNAMEEXT"}, "g", false},
      {"D:\\LONGNAME.EXT\\g", true, 4, {"LONGNAMEEXT"}, "g", false},
  };
  DosPath path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(parse_dos_path(c.path, path), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(path.drive, c.drive);
    std::vector<std::string> directories;
    for (const NameKey& key : path.directories) directories.emplace_back(key.begin(), key.end());
    EXPECT_EQ(directories, c.directories);
    EXPECT_EQ(path.last, c.last);
    EXPECT_EQ(path.directory_has_wildcard, c.wildcard);
  }
}

// The walk's way through a tree: into a subdirectory, back up to its directory, into the next;
// each parse takes over the leading directories whose text up to their backslash is the parse
// before's, and reads the rest, whatever it holds.
TEST(DosPathParse, UpAndDownOneDirectoryKeepsTheDirectoriesBefore) {
  struct Case {
    const char* path;
    std::vector<std::string> directories;  // name (8) and extension (3), blank-padded
    const char* last;
    std::size_t kept;  // leading directories the same as the parse before's
    bool wildcard;
  };
  const std::string a = "A          ";
  const std::string b = "B          ";
  const std::string c = "C          ";
  const std::vector<Case> cases = {
      {"C:\\A\\B\\*.*", {a, b}, "*.*", 0, false},
      {"C:\\A\\B\\F.TXT", {a, b}, "F.TXT", 2, false},
      {"C:\\A\\*.*", {a}, "*.*", 1, false},                // up
      {"C:\\A\\C\\*.*", {a, c}, "*.*", 1, false},          // down
      {"C:\\A\\C\\B\\*.*", {a, c, b}, "*.*", 2, false},    // down again
      {"C:\\A\\C\\*.*", {a, c}, "*.*", 2, false},          // up again
      {"C:\\A\\B\\*.*", {a, b}, "*.*", 1, false},          // a sibling: not up nor down
      {"C:\\B\\*.*", {b}, "*.*", 0, false},                // up, but to another name
      {"C:\\B\\C*\\X", {b, "C*         "}, "X", 1, true},  // down into a wildcard
      {"C:\\B\\Y", {b}, "Y", 0, false},        // up from it: nothing taken over after a wildcard
      {"C:\\B\\.\\Y", {b}, "Y", 1, false},     // down by "."
      {"C:\\B\\Y", {b}, "Y", 0, false},        // nor after a "."
      {"C:\\B\\C\\Y", {b, c}, "Y", 1, false},  // down after a whole parse
      {"C:\\B\\\\Y", {b, "           "}, "Y", 1, false},  // an empty name
      {"c:\\B\\Y", {b}, "Y", 0, false},                   // up, the drive written otherwise
      {"C:\\*.*", {}, "*.*", 0, false},                   // up to the root
      {"C:\\A\\*.*", {a}, "*.*", 0, false},               // down from the root
      {"C:\\A\\F.TXT", {a}, "F.TXT", 1, false},
      {"C:\\*.*", {}, "*.*", 0, false},  // up to the root from its own text
      {"C:\\C\\*.*", {c}, "*.*", 0, false},
      {"C:*.*", {}, "*.*", 0, false},      // the root with no backslash
      {"C:C\\*.*", {c}, "*.*", 0, false},  // down from it
      {"C:\\*.*", {}, "*.*", 0, false},    // and up to the root with one
      {"C:\\A\\*.*", {a}, "*.*", 0, false},
      {"C:\\A\\B\\C\\*.*", {a, b, c}, "*.*", 1, false},  // two down
      {"C:\\A\\*.*", {a}, "*.*", 1, false},              // two up
  };
  DosPath path;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    ASSERT_TRUE(parse_dos_path(k.path, path));
    EXPECT_EQ(path.drive, 3);
    std::vector<std::string> directories;
    for (const NameKey& key : path.directories) directories.emplace_back(key.begin(), key.end());
    EXPECT_EQ(directories, k.directories);
    EXPECT_EQ(path.last, k.last);
    EXPECT_EQ(path.kept, k.kept);
    EXPECT_EQ(path.directory_has_wildcard, k.wildcard);
  }
}

}  // namespace
}  // namespace vaultless
