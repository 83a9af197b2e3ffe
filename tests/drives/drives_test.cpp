// A drive's size and free bytes from the registers of function 36h, and the remote test.

#include <gtest/gtest.h>

#include "drives/drive_queries.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

class DrivesTest : public ProgramFixture {};

// Size is AX * CX * DX and free is AX * CX * BX, so the two differ only in which cluster count
// they take.
struct SpaceCase {
  ClusterCounts registers;  // AX, BX, CX, DX as the service returns them
  std::int32_t total_clusters;
  std::int32_t size;
  std::int32_t free;
};

TEST_F(DrivesTest, ClusterCountsAreUnsignedAndProductsExact) {
  // Counts of 8000h and above would turn negative if read as signed 16-bit numbers. The fourth
  // row, 64 * 512 * 65535 = 2,147,450,880, is one 32,768-byte cluster short of 2^31; the last has
  // no clusters at all, yet its free bytes still come from BX.
  const SpaceCase cases[] = {
      {{4, 0, 512, 0xFDE8}, 65000, 133'120'000, 0},
      {{1, 0xFFFF, 512, 0xFFFF}, 65535, 33'553'920, 33'553'920},
      {{2, 0x8000, 512, 0x8000}, 32768, 33'554'432, 33'554'432},
      {{64, 65535, 512, 65535}, 65535, 2'147'450'880, 2'147'450'880},
      {{8, 100, 512, 0}, 0, 0, 409'600},
  };
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(c.size);
    drive('C').space = c.registers;
    Program& p = program();
    // Drives are numbered from 1 for A, so 3 is C. The query fills the globals read below, hence
    // the assertion first.
    ASSERT_EQ(query_drive_size(p, 3), DriveAnswer::present);
    EXPECT_EQ(p.g.total_clusters, c.total_clusters);
    EXPECT_EQ(p.g.drive_size.value(), c.size);
    EXPECT_EQ(query_free_bytes(p, 3.0f).value(), c.free);
  }
}

TEST_F(DrivesTest, AMissingDriveIsNoSuchDrive) {
  drive('C');
  EXPECT_EQ(query_drive_size(program(), 4), DriveAnswer::no_such_drive);
}

TEST_F(DrivesTest, TwoGigabytesOverflow) {
  drive('C').space = ClusterCounts{64, 0, 512, 65535};
  // Doubling the sector size gives 4,294,901,760 bytes, beyond a signed 32-bit result, while C
  // still fits.
  drive('D').space = ClusterCounts{64, 0, 1024, 65535};
  Program& p = program();
  EXPECT_EQ(query_drive_size(p, 3), DriveAnswer::present);
  try {
    query_drive_size(p, 4);
    FAIL() << "no overflow";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 6);
  }
}

// Answers the size query, then stops answering.
class FailingVolume : public MemoryVolume {
 public:
  std::optional<ClusterCounts> free_space() override {
    // The post-increment lets only the first call through, so the free-bytes query must ask the
    // volume again to meet the failure.
    if (answers_++ == 0) return ClusterCounts{4, 10, 512, 100};
    return std::nullopt;
  }

 private:
  int answers_ = 0;  // queries answered so far
};

TEST_F(DrivesTest, ADriveThatStopsAnsweringEndsTheRunWithItsLetter) {
  put_drive('C', std::make_unique<FailingVolume>());
  Program& p = program();
  ASSERT_EQ(query_drive_size(p, 3), DriveAnswer::present);
  // Row 8 is where the message must appear, with the cursor left on row 9.
  console().move_cursor(8, 1);
  try {
    query_free_bytes(p, 3.0f);
    FAIL() << "the run went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 1);
  }
  EXPECT_EQ(row(8), "Error accessing drive C");
  EXPECT_EQ(console().cursor_row(), 9);
  EXPECT_EQ(devices.speaker.tones.size(), 1u);
}

TEST_F(DrivesTest, RemoteFlagIsOnlyEverRaised) {
  drive('C');
  drive('D').remote = true;
  Program& p = program();
  std::int16_t flag = 0;
  test_remote_drive(p, 3, flag);
  EXPECT_EQ(flag, 0);
  test_remote_drive(p, 4, flag);
  EXPECT_EQ(flag, 1);
  // A local drive leaves a raised flag alone, so a caller must clear it before testing another
  // drive.
  test_remote_drive(p, 3, flag);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace vaultless
