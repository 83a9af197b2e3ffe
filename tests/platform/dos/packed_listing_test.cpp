// The packed form in which the DOS services keep a volume's listings: each entry read back as it
// was added, locators of every length (65,535 bytes and more have their length in the store),
// and after the locators' common start is cut and entries are left out.

#include "platform/packed_listing.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume.h"

namespace vaultless {
namespace {

TEST(PackedListing, ReadsBackEveryEntryAsAddedAndAfterItsLocatorsAreCut) {
  const std::string start = "drive/" + std::string(70000, 'p') + "/";
  std::vector<DirectoryEntry> entries;
  const std::size_t rests[] = {0, 1, 12, 0, 65534, 65535, 65536, 90000};  // 0: a file
  std::uint32_t number = 0;
  for (const std::size_t rest : rests) {
    ++number;
    DirectoryEntry e;
    e.name = rest == 0 ? "FILE" + std::to_string(number) + ".TXT" : std::string(255, 'N');
    e.attribute = static_cast<std::uint8_t>(rest == 0 ? 0x20 : 0x10);
    e.time = static_cast<std::uint16_t>(number * 3);
    e.date = static_cast<std::uint16_t>(number * 5);
    e.size = number * 1000003u;
    e.locator = rest == 0 ? "" : start + std::string(rest, static_cast<char>('a' + number));
    entries.push_back(e);
  }
  PackedListing packed;
  for (const auto& e : entries) packed.add(e.name, e.attribute, e.time, e.date, e.size, e.locator);

  const auto same = [&](std::size_t cut, const std::vector<std::size_t>& kept) {
    ASSERT_EQ(packed.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const DirectoryEntry& e = entries[kept[i]];
      const ListedEntry got = packed[i];
      EXPECT_EQ(got.name, e.name) << i;
      EXPECT_EQ(packed.name(i), e.name) << i;
      EXPECT_EQ(got.attribute, e.attribute) << i;
      EXPECT_EQ(packed.attribute(i), e.attribute) << i;
      EXPECT_EQ(got.time, e.time) << i;
      EXPECT_EQ(got.date, e.date) << i;
      EXPECT_EQ(got.size, e.size) << i;
      EXPECT_EQ(got.locator, e.locator.empty() ? "" : e.locator.substr(cut)) << i;
    }
  };
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < entries.size(); ++i) all.push_back(i);
  same(0, all);
  // The first entries are left out; then the locators lose their common start, as the DOS cache
  // cuts a path's listing down to what follows the directory's own path.
  packed.keep_if([](std::size_t i) { return i >= 2; });
  all.erase(all.begin(), all.begin() + 2);
  same(0, all);
  packed.cut_locators(start.size());
  same(start.size(), all);
}

// One block holds the records and the texts: entries added past what was reserved, named after
// they were added, copied and moved, and a cut that gives back most of the block, keep every
// entry as it was added.
TEST(PackedListing, KeepsEveryEntryAsTheBlockGrowsIsCopiedMovedAndCut) {
  constexpr std::size_t count = 300;
  const std::string start = "dir/sub/";
  const auto name_of = [](std::size_t i) { return "N" + std::to_string(i) + ".X"; };
  const auto locator_of = [&](std::size_t i) {
    return i % 3 == 0 ? start + std::string(i % 40 + 1, static_cast<char>('a' + i % 26)) : "";
  };
  PackedListing packed;
  packed.reserve(4, 10);  // far too little: the records and the texts both grow
  for (std::size_t i = 0; i < count; ++i)
    packed.add_unnamed(static_cast<std::uint8_t>(i % 3 == 0 ? 0x10 : 0x20),
                       static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(2 * i),
                       static_cast<std::uint32_t>(1000 * i));
  for (std::size_t i = 0; i < count; ++i) packed.name_entry(i, name_of(i), locator_of(i));
  const auto same = [&](const PackedListing& got, std::size_t cut) {
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const ListedEntry e = got[i];
      EXPECT_EQ(e.name, name_of(i)) << i;
      EXPECT_EQ(e.attribute, i % 3 == 0 ? 0x10 : 0x20) << i;
      EXPECT_EQ(e.time, i) << i;
      EXPECT_EQ(e.date, 2 * i) << i;
      EXPECT_EQ(e.size, 1000 * i) << i;
      EXPECT_EQ(e.locator, locator_of(i).empty() ? "" : locator_of(i).substr(cut)) << i;
    }
  };
  same(packed, 0);
  PackedListing copy = packed;
  PackedListing moved = std::move(packed);
  same(copy, 0);
  same(moved, 0);
  copy.cut_locators(start.size());
  same(copy, start.size());
  same(moved, 0);
  moved = copy;
  same(moved, start.size());
  // Adding goes on after a cut that made the block smaller.
  copy.add("LAST", 0x20, 1, 2, 3, "");
  ASSERT_EQ(copy.size(), count + 1);
  EXPECT_EQ(copy[count].name, "LAST");
  EXPECT_EQ(copy[count - 1].name, name_of(count - 1));
  EXPECT_EQ(copy[count - 3].locator, locator_of(count - 3).substr(start.size()));
}

// A locator given in pieces is the pieces one after another, whether the entry is added with it
// or named with it later: short and long ones (65,535 bytes and more have their length in the
// store), empty pieces anywhere, and none at all for a file; and so once the common start is cut.
TEST(PackedListing, ALocatorGivenInPiecesIsThePiecesJoined) {
  const std::string start = "drive/";
  const std::string long_name(70000, 'x');
  const std::string just_short(65534 - start.size(), 'y');  // 65,534 bytes in all
  const std::string just_long(65535 - start.size(), 'z');   // 65,535
  const std::vector<std::vector<std::string_view>> cases = {
      {"drive", "/", "a"}, {"", "", ""},        {"drive/", "", "b", "/"}, {"drive", "/", long_name},
      {"", "drive/", ""},  {start, just_short}, {start, just_long},       {"dr", "ive/", "c", ""}};
  PackedListing added;
  PackedListing named;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string joined;
    for (const std::string_view piece : cases[i]) joined += piece;
    expected.push_back(joined);
    const auto attribute = static_cast<std::uint8_t>(joined.empty() ? 0x20 : 0x10);
    const std::string name = "E" + std::to_string(i);
    // An initializer list of the case's pieces, up to four of them.
    const std::string_view p0 = cases[i][0];
    const std::string_view p1 = cases[i][1];
    const std::string_view p2 = cases[i].size() > 2 ? cases[i][2] : std::string_view();
    const std::string_view p3 = cases[i].size() > 3 ? cases[i][3] : std::string_view();
    added.add_joined(name, attribute, 1, 2, 3, {p0, p1, p2, p3});
    named.add_unnamed(attribute, 1, 2, 3);
    named.name_entry_joined(i, name, {p0, p1, p2, p3});
  }
  for (const PackedListing* packed : {&added, &named}) {
    ASSERT_EQ(packed->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ((*packed)[i].name, "E" + std::to_string(i)) << i;
      EXPECT_EQ((*packed)[i].locator, expected[i]) << i;
    }
  }
  added.cut_locators(start.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(added[i].locator, expected[i].empty() ? "" : expected[i].substr(start.size())) << i;
}

// A file whose size and time the volume left unread keeps that mark and its key, and no locator,
// whether it was marked before or after it was named, through entries left out, a cut of the
// locators and a copy; once its size and time are given it is an entry like any other.
TEST(PackedListing, AFileLeftUnreadKeepsItsMarkUntilItIsRead) {
  const std::string start = "drive/sub/";
  PackedListing packed;
  // Entry i: a directory where i % 4 == 0, else a file, left unread where i % 4 == 1 or 2.
  constexpr std::size_t count = 40;
  const auto unread = [](std::size_t i) { return i % 4 == 1 || i % 4 == 2; };
  // The backend's key of a file left unread, held where its size and time are.
  const auto key = [](std::size_t i) { return 0xFEDCBA9876543210ULL + 0x10001ULL * i; };
  for (std::size_t i = 0; i < count; ++i) {
    const bool directory = i % 4 == 0;
    const std::string name = "E" + std::to_string(i);
    const auto attribute = static_cast<std::uint8_t>(directory ? 0x10 : unread(i) ? 0x00 : 0x20);
    const std::string locator = directory ? start + name : "";
    if (i < count / 2) {  // added named, the mark after
      packed.add(name, attribute, unread(i) ? 0 : 7, unread(i) ? 0 : 8, unread(i) ? 0 : 9, locator);
      if (unread(i)) packed.mark_unread(i, key(i));
    } else {  // added unnamed and marked, named after
      packed.add_unnamed(attribute, unread(i) ? 0 : 7, unread(i) ? 0 : 8, unread(i) ? 0 : 9);
      if (unread(i)) packed.mark_unread(i, key(i));
    }
  }
  for (std::size_t i = count / 2; i < count; ++i)
    packed.name_entry(i, "E" + std::to_string(i),
                      i % 4 == 0 ? start + "E" + std::to_string(i) : "");
  packed.keep_if([](std::size_t i) { return i % 4 != 3 || i < 8; });
  packed.cut_locators(start.size());
  const PackedListing copy = packed;
  for (const PackedListing* listing : {static_cast<const PackedListing*>(&packed), &copy}) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 4 == 3 && i >= 8) continue;
      const ListedEntry e = (*listing)[at];
      EXPECT_EQ(e.name, "E" + std::to_string(i)) << i;
      EXPECT_EQ(listing->unread(at), unread(i)) << i;
      if (unread(i)) {
        EXPECT_EQ(listing->unread_key(at), key(i)) << i;
        EXPECT_EQ(e.size, 0u) << i;  // the key is no size or time
        EXPECT_EQ(e.time, 0) << i;
        EXPECT_EQ(e.date, 0) << i;
      }
      EXPECT_EQ(e.locator, i % 4 == 0 ? "E" + std::to_string(i) : "") << i;
      ++at;
    }
    EXPECT_EQ(at, listing->size());
    EXPECT_TRUE(listing->any_unread());
  }
  for (std::size_t at = 0; at < packed.size(); ++at)
    if (packed.unread(at)) packed.set_read(at, 1, 2, 3);
  EXPECT_FALSE(packed.any_unread());
  const ListedEntry read = packed[1];  // E1
  EXPECT_EQ(read.name, "E1");
  EXPECT_EQ(read.time, 1);
  EXPECT_EQ(read.date, 2);
  EXPECT_EQ(read.size, 3u);
  EXPECT_EQ(read.locator, "");
  EXPECT_TRUE(copy.unread(1));  // the copy keeps its own marks
}

// A directory whose time and date the volume left unread keeps its mark, its key and its
// locator, short or in the long form (whose length lies in the store), whether it was marked
// before or after it was named, through entries left out, a cut of the locators and a copy;
// read as an entry its size, time and date are 0 until set_read_directory() gives them.
TEST(PackedListing, ADirectoryLeftUnreadKeepsItsLocatorAndMarkUntilItIsRead) {
  const std::string start = "drive/sub/";
  // The locators' lengths past `start`: short ones, and both sides of the long form's 65,533.
  const std::size_t lengths[] = {1, 12, 65532, 65533, 65534, 65536, 65533 + 10};
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    PackedListing packed;
    std::vector<std::string> locators;
    // Entry 3k + 0: a directory left unread; 3k + 1: a file; 3k + 2: a directory read, left out
    // below where k is odd.
    for (std::size_t k = 0; k < std::size(lengths); ++k) {
      const std::string tail = std::string(lengths[k] - 1, 'a' + static_cast<char>(k)) + "x";
      locators.push_back(tail);
      const std::string name = "D" + std::to_string(k);
      const auto key = static_cast<std::uint16_t>(0x8000 + k);
      if (k % 2 == 0) {  // added named, the mark after
        packed.add(name, 0x12, 0, 0, 0, start + tail);
        packed.mark_unread_directory(packed.size() - 1, key);
        packed.add("F" + std::to_string(k), 0x20, 7, 8, 9, "");
        packed.add("R" + std::to_string(k), 0x10, 5, 6, 0, start + "r");
      } else {  // added unnamed and marked, named after
        packed.add_unnamed(0x12, 0, 0, 0);
        packed.mark_unread_directory(packed.size() - 1, key);
        packed.add_unnamed(0x20, 7, 8, 9);
        packed.add_unnamed(0x10, 5, 6, 0);
        packed.name_entry(packed.size() - 3, name, start + tail);
        packed.name_entry(packed.size() - 2, "F" + std::to_string(k), "");
        packed.name_entry(packed.size() - 1, "R" + std::to_string(k), start + "r");
      }
    }
    packed.keep_if([](std::size_t i) { return i % 3 != 2 || (i / 3) % 2 == 0; });
    if (cut) packed.cut_locators(start.size());
    EXPECT_EQ(packed.locators_cut(), cut);
    const std::string before = cut ? "" : start;
    PackedListing copy = packed;
    for (PackedListing* listing : {&packed, &copy}) {
      std::size_t at = 0;
      for (std::size_t k = 0; k < std::size(lengths); ++k) {
        const ListedEntry d = (*listing)[at];
        EXPECT_EQ(d.name, "D" + std::to_string(k)) << k;
        EXPECT_TRUE(listing->unread(at)) << k;
        EXPECT_TRUE(listing->unread_directory(at)) << k;
        EXPECT_FALSE(listing->unread_file(at)) << k;
        EXPECT_EQ(listing->unread_directory_key(at), 0x8000 + k) << k;
        EXPECT_EQ(d.attribute, 0x12) << k;
        EXPECT_EQ(d.locator, before + locators[k]) << k;
        EXPECT_EQ(listing->locator(at), before + locators[k]) << k;
        EXPECT_EQ(d.size, 0u) << k;
        EXPECT_EQ(d.time, 0) << k;
        EXPECT_EQ(d.date, 0) << k;
        const ListedEntry f = (*listing)[at + 1];
        EXPECT_EQ(f.name, "F" + std::to_string(k)) << k;
        EXPECT_FALSE(listing->unread(at + 1)) << k;
        EXPECT_EQ(f.size, 9u) << k;
        EXPECT_EQ(f.locator, "") << k;
        at += 2;
        if (k % 2 == 0) {
          const ListedEntry r = (*listing)[at];
          EXPECT_EQ(r.name, "R" + std::to_string(k)) << k;
          EXPECT_FALSE(listing->unread(at)) << k;
          EXPECT_EQ(r.locator, before + "r") << k;
          EXPECT_EQ(r.time, 5) << k;
          ++at;
        }
      }
      EXPECT_EQ(at, listing->size());
      EXPECT_TRUE(listing->any_unread());
      EXPECT_FALSE(listing->any_file_unread());
    }
    for (std::size_t at = 0; at < packed.size(); ++at)
      if (packed.unread_directory(at))
        packed.set_read_directory(at, 0x13, static_cast<std::uint16_t>(at), 0x2A21);
    EXPECT_FALSE(packed.any_unread());
    std::size_t at = 0;
    for (std::size_t k = 0; k < std::size(lengths); ++k) {
      const ListedEntry d = packed[at];
      EXPECT_EQ(d.name, "D" + std::to_string(k)) << k;
      EXPECT_EQ(d.attribute, 0x13) << k;
      EXPECT_EQ(d.time, at) << k;
      EXPECT_EQ(d.date, 0x2A21) << k;
      EXPECT_EQ(d.size, 0u) << k;
      EXPECT_EQ(d.locator, before + locators[k]) << k;
      EXPECT_TRUE(copy.unread_directory(at)) << k;  // the copy keeps its own marks
      at += k % 2 == 0 ? 3 : 2;
    }
  }
}

}  // namespace
}  // namespace vaultless
