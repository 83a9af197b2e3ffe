// The packed form in which the DOS services keep a volume's listings: each entry read back as it
// was added, locators of every length (65,535 bytes and more have their length in the store),
// and after the locators' common start is cut and entries are left out.

#include <gtest/gtest.h>

#include <string>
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
  for (const auto& e : entries) packed.add(e);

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

}  // namespace
}  // namespace vaultless
