// The byte order of a directory's names: strcmp's order of their bytes, read as unsigned, for
// names that share none, eight or more of their first bytes, end where others go on, or hold
// bytes above 0x7F; for one, two and a few names (each inserted among those before it), for
// more, for many on one thread, and for many sorted in runs on a pool's threads and merged.

#include "platform/host/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/host/work_pool.h"

namespace vaultless {
namespace {

// `count` distinct names, the same on every run, of pieces that make long shared beginnings.
std::vector<std::string> names_of(std::size_t count) {
  const std::string starts[] = {"", "a", "shared16-bytes--", "shared16-bytes--and-eight", "Z"};
  const std::string codes[] = {"a", "b", "Z", "~", "0", " ", ".", "\xc3\xa9", "\xff"};
  std::mt19937 random(12345);
  std::set<std::string> names;
  while (names.size() < count) {
    std::string name = starts[random() % std::size(starts)];
    const std::size_t more = random() % 16;
    for (std::size_t k = 0; k < more; ++k) name += codes[random() % std::size(codes)];
    if (!name.empty()) names.insert(name);
  }
  std::vector<std::string> shuffled(names.begin(), names.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  return shuffled;
}

TEST(NameOrder, SortsNamesAsStrcmpComparesThem) {
  const struct {
    std::size_t names;  // how many
    unsigned threads;   // of the pool
  } cases[] = {{1, 0},   {2, 0},    {12, 0},    {16, 0},   {17, 0},
               {300, 0}, {3000, 0}, {20000, 0}, {20000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.names << " names, " << c.threads << " threads");
    const std::vector<std::string> names = names_of(c.names);
    std::string store;  // each name and its '\0', then eight more '\0'
    std::vector<std::uint32_t> order;
    for (const std::string& name : names) {
      order.push_back(static_cast<std::uint32_t>(store.size()));
      store.append(name).push_back('\0');
    }
    store.append(8, '\0');
    WorkPool pool(c.threads);
    std::vector<SortKey> keys;
    sort_by_bytes(store.data(), order, keys, pool);

    std::vector<const char*> expected;
    for (const std::string& name : names) expected.push_back(name.c_str());
    std::sort(expected.begin(), expected.end(),
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      ASSERT_STREQ(store.data() + order[i], expected[i]) << "at " << i;
  }
}

}  // namespace
}  // namespace vaultless
