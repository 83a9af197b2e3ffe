// Modification times packed as DOS keeps them.

#include "platform/host/dos_time.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

TEST(DosTime, PacksLocalTimeWithinDosYears) {
  const DosTimestamp plain = dos_timestamp(local_time(2001, 2, 3, 4, 5, 7));
  EXPECT_EQ(plain.date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(plain.time, (4 << 11) | (5 << 5) | 3);
  const DosTimestamp first = dos_timestamp(local_time(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(first.date, (1 << 5) | 1);
  EXPECT_EQ(first.time, 0);
  const DosTimestamp before = dos_timestamp(0);
  EXPECT_EQ(before.date, first.date);
  EXPECT_EQ(before.time, 0);
  const DosTimestamp after = dos_timestamp(local_time(2200, 6, 1, 12, 0, 0));
  EXPECT_EQ(after.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(after.time, (23 << 11) | (59 << 5) | 29);
}

}  // namespace
}  // namespace vaultless
