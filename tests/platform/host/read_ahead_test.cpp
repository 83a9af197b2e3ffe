// The read-ahead of a host drive with many workers: where the walk comes to a directory that a
// worker has begun and not finished while directories after it are read, it may read that one
// again itself (eight workers on two processors did so a few times a run, as counted by their
// opens); whichever read it keeps, every listing is the one a fresh read gives, and the worker's
// late one is let go of (AddressSanitizer and ThreadSanitizer see to the rest). How often it
// happens is the machine's timing; what the test checks holds either way.

#include "platform/host/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/directory_opener.h"
#include "platform/host/work_pool.h"
#include "support/host_tree.h"

namespace vaultless {
namespace {

// An entry as the walk sees it, its texts held.
struct Seen {
  std::string name;
  std::uint8_t attribute = 0;
  std::uint32_t size = 0;
  std::string locator;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> entries_of(const RawListing& raw) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < raw.entries.size(); ++i) {
    const ListedEntry e = raw.entries[i];
    seen.push_back(Seen{std::string(e.name), e.attribute, e.size, std::string(e.locator)});
  }
  return seen;
}

// Takes `locator` and every directory below it in the walk's order, as the host volume does,
// keeping what each listing held (checked after the walk, so that the walk goes as fast as it can).
void walk(ReadAhead& ahead, const std::string& locator,
          std::vector<std::pair<std::string, std::vector<Seen>>>& taken) {
  const auto listing = ahead.take(locator);
  ASSERT_TRUE(listing) << locator;
  taken.emplace_back(locator, entries_of(*listing));
  std::vector<std::string> below;
  for (std::size_t i = 0; i < listing->entries.size(); ++i)
    if (walked(listing->entries[i])) below.emplace_back(listing->entries[i].locator);
  if (ahead.wants_plan()) ahead.plan(below);
  for (const std::string& next : below) walk(ahead, next, taken);
}

TEST(ReadAhead, ManyWorkersGiveWhatAFreshReadGives) {
  // Small directories, and among them ones of 180 files (one block of ext4, within what the walk
  // reads again), which take their worker long enough that the walk comes to them while the
  // small ones after them are read.
  TempDir d;
  int expected = 1;
  for (int top = 0; top < 12; ++top) {
    const fs::path dir = d / ("d" + std::to_string(top));
    fs::create_directories(dir / "below");
    write_file(dir / "below" / "x.txt");
    expected += 2;
    const int files = top % 4 == 0 ? 180 : 1;
    for (int f = 0; f < files; ++f) write_file(dir / ("f" + std::to_string(f)), "abc");
  }
  const int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  DirectoryOpener opener(fd, status.st_dev);
  std::atomic<AttributeSource> source{AttributeSource::xattr};
  const DriveRoot root{fd, status.st_dev, &source, &opener};
  for (int round = 0; round < 5; ++round) {
    // Eight workers on any machine: the walk reads a held-up directory again only with so many.
    auto pool = std::make_unique<WorkPool>(8);
    auto ahead = std::make_unique<ReadAhead>(root, *pool);
    std::vector<std::pair<std::string, std::vector<Seen>>> taken;
    walk(*ahead, "", taken);
    ahead->stop();
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(expected)) << "round " << round;
    for (const auto& [locator, entries] : taken) {
      const auto fresh = read_listing(root, locator, *pool);
      ASSERT_TRUE(fresh) << locator;
      EXPECT_EQ(entries, entries_of(*fresh)) << locator << ", round " << round;
    }
    pool.reset();  // no worker may still read for it
  }
  close(fd);
}

}  // namespace
}  // namespace vaultless
