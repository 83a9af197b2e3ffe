// The walk's list of a directory's files: each element read back as the directory's path, "\"
// and the file's name, across the store's pieces and after the list starts again.

#include "run/file_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vaultless {
namespace {

TEST(FileList, ReadsBackEachFilesFullPath) {
  FileList list;
  list.start("C:");
  list.add("AUTOEXEC.BAT");
  list.add("A");
  list.add("COMMAND.COM");
  const struct {
    std::size_t index;
    const char* path;
  } cases[] = {{0, ""}, {1, "C:\\AUTOEXEC.BAT"}, {2, "C:\\A"}, {3, "C:\\COMMAND.COM"}, {4, ""}};
  EXPECT_EQ(list.count(), 3u);
  for (const auto& c : cases) {
    EXPECT_EQ(list[c.index], c.path) << c.index;
    if (c.index >= 1 && c.index <= list.count()) {
      EXPECT_EQ(list.path(c.index), c.path) << c.index;
    }
  }

  // Started again for a directory below: the files before are gone.
  list.start("C:\\DOS\\UTIL");
  list.add("MEM.EXE");
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(list.path(1), "C:\\DOS\\UTIL\\MEM.EXE");
  EXPECT_EQ(list[2], "");
}

// 30,000 names fill several pieces of 64 KiB; a name longer than a piece has one of its own; a
// list started again reuses the pieces with names of other lengths. Every element reads back.
TEST(FileList, ReadsBackNamesAcrossTheStoresPieces) {
  FileList list;
  const struct {
    const char* directory;
    int digits;  // of each name's number, at least
  } lists[] = {{"D:\\BIG", 5}, {"D:", 7}, {"D:\\BIG\\LONGER", 1}};
  for (const auto& [directory, digits] : lists) {
    list.start(directory);
    std::vector<std::string> names;
    char name[16];
    for (int i = 1; i <= 30000; ++i) {
      std::snprintf(name, sizeof name, "F%0*d.DAT", digits, i);
      names.emplace_back(name);
      if (i == 20000) names.emplace_back(70000, 'L');
    }
    for (const std::string& n : names) list.add(n);
    ASSERT_EQ(list.count(), names.size());
    for (std::size_t i = 1; i <= names.size(); ++i) {
      const std::string expected = std::string(directory) + "\\" + names[i - 1];
      ASSERT_EQ(list.path(i), expected) << directory << " " << i;
      ASSERT_EQ(list[i], expected) << directory << " " << i;
    }
  }
}

// An image's 8.3 entry may hold NULs where blanks belong: the name is what comes before the
// first of them, as a C string of it reads, and the names after it read back as they were added.
TEST(FileList, ANameHoldingNulsEndsAtTheFirst) {
  FileList list;
  list.start("C:");
  using namespace std::string_view_literals;
  list.add("~~~~~~~~.J\0\0"sv);
  list.add("\0X"sv);
  list.add("NEXT.TXT");
  // A NUL in names of every length that is read in words: 1 to 3, 4 to 7, 8 to 16 and longer.
  list.add("A\0B"sv);
  list.add("AB\0CDE"sv);
  list.add("ABCDEFGHIJKLMNOP\0QRSTUVWXYZ"sv);
  list.add("ABCDEFGHIJK\0"sv);
  const char* const paths[] = {"C:\\~~~~~~~~.J", "C:\\",   "C:\\NEXT.TXT",
                               "C:\\A",          "C:\\AB", "C:\\ABCDEFGHIJKLMNOP",
                               "C:\\ABCDEFGHIJK"};
  ASSERT_EQ(list.count(), std::size(paths));
  for (std::size_t i = 1; i <= std::size(paths); ++i) {
    EXPECT_EQ(list.path(i), paths[i - 1]) << i;
    EXPECT_EQ(list[i], paths[i - 1]) << i;
  }
}

// Whether a name of the list holds a code from 1 to 9, the walk's sign to look through its paths
// for them: in names of every length read in words, not for code 10 nor one after a NUL, and
// anew for each directory's list.
TEST(FileList, TellsWhetherANameHoldsACodeFromOneToNine) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view name;
    bool holds;
  } cases[] = {
      {"PLAIN.TXT"sv, false},
      {"A\x01"sv, true},
      {"AB\x09"
       "CD"sv,
       true},
      {"ABCDEFGH.T\x05T"sv, true},
      {"ABC\x0a.TXT"sv, false},
      {"ABCD\0\x01"sv, false},
      {"\x09"sv, true},
      {"ABCDEFGHIJKLMNOPQR\x02STUVWXYZ"sv, true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv, false},
  };
  FileList list;
  for (const auto& c : cases) {
    list.start("C:");
    list.add("FIRST.TXT");
    list.add(c.name);
    list.add("LAST.TXT");
    EXPECT_EQ(list.holds_control_code(), c.holds) << list.path(2);
  }
  list.start("C:");
  EXPECT_FALSE(list.holds_control_code());
}

}  // namespace
}  // namespace vaultless
