// The walk's work area: each element read back as the whole text it was given.

#include "run/directory_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaultless {
namespace {

TEST(DirectoryList, ReadsBackEachElementsWholeText) {
  DirectoryList list(4);
  const DirectoryList::Parent c = list.add_root("C:");
  list.assign(2, "DOCS");
  list.make_path(2, c);
  list.assign(3, "LOWER");
  list.make_path(3, DirectoryList::Parent{2, false});
  list.assign(4, "DEEP");  // past the end: the list grows
  list.make_path(4, DirectoryList::Parent{3, false});
  list.assign(5, " ");
  list.assign(6, "RESULT");
  const DirectoryList::Parent d = list.add_root("D:");
  list.assign(7, "GAMES");
  list.make_path(7, d);
  list.set_last_name(7, "PLAYS");  // at the end of the store
  list.assign(6, "");              // written over in its place
  list.assign(8, "LONG NAME");
  list.assign(8, "SHORT");  // the last written, cut off and written again
  list.set_last_name(7, "PLAY");
  EXPECT_GE(list.size(), 9u);
  const struct {
    std::size_t index;
    const char* text;
    bool empty;
  } cases[] = {{0, "", true},
               {2, "C:\\DOCS", false},
               {3, "C:\\DOCS\\LOWER", false},
               {4, "C:\\DOCS\\LOWER\\DEEP", false},
               {5, " ", false},
               {6, "", true},
               {7, "D:\\PLAY", false},
               {8, "SHORT", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(list[c.index], c.text) << c.index;
    EXPECT_EQ(list.empty_at(c.index), c.empty) << c.index;
  }
}

// Elements never written read as empty texts, as many as the list was made with.
TEST(DirectoryList, ElementsNotYetWrittenAreEmpty) {
  DirectoryList list(8001);
  EXPECT_EQ(list.size(), 8001u);
  for (const std::size_t index : {0u, 1u, 2u, 8000u}) {
    EXPECT_EQ(list[index], "") << index;
    EXPECT_TRUE(list.empty_at(index)) << index;
    EXPECT_EQ(list.last_name(index), "") << index;
  }
  list.assign(3, "NAME");
  EXPECT_EQ(list.size(), 8001u);
  EXPECT_TRUE(list.empty_at(8000));
  EXPECT_FALSE(list.empty_at(3));
  list.assign(9000, "FAR");  // past the end: the list grows
  EXPECT_GE(list.size(), 9001u);
  EXPECT_EQ(list[9000], "FAR");
  EXPECT_TRUE(list.empty_at(8999));
}

// A chain far deeper than any stack of calls per level would allow is read back whole.
TEST(DirectoryList, ReadsADeepChainBack) {
  DirectoryList list(2);
  DirectoryList::Parent above = list.add_root("C:");
  std::string expected = "C:";
  for (std::uint32_t i = 2; i < 100002; ++i) {
    list.assign(i, "D");
    list.make_path(i, above);
    above = DirectoryList::Parent{i, false};
    expected += "\\D";
  }
  EXPECT_EQ(list[100001], expected);
}

// Texts of every length the walk writes, each over the one before in one element and beside
// others, some of them read from the list itself while its store grows: every element reads back
// its own text.
TEST(DirectoryList, TextsWrittenOverAndFromTheListReadBack) {
  DirectoryList list(4);
  // The store is full after the first text: the second, read from it, is copied as it grows.
  list.assign(1, "A TEXT OF TWENTY-FOUR CHARACTERS");
  list.assign(2, list.last_name(1));
  EXPECT_EQ(list[2], "A TEXT OF TWENTY-FOUR CHARACTERS");
  std::vector<std::string> expected(40);
  expected[1] = expected[2] = list[1];
  for (std::size_t round = 0; round < 300; ++round) {
    const std::size_t index = 1 + round % 39;
    std::string text;
    if (round % 7 == 3) {
      text = std::string(list.last_name(1 + (round * 5) % 39));
      list.assign(index, list.last_name(1 + (round * 5) % 39));
    } else {
      for (std::size_t i = 0; i < (round * 11) % 23; ++i)
        text += static_cast<char>('A' + (round + i) % 26);
      list.assign(index, text);
    }
    expected[index] = text;
    for (std::size_t i = 1; i < expected.size(); ++i)
      ASSERT_EQ(list[i], expected[i]) << round << " " << i;
  }
}

}  // namespace
}  // namespace vaultless
