// The reading of one file: the bytes it adds, by its attribute byte and size.

#include "scan/entry_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "support/memory/memory_volume.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

// Drive C: as the test built it, and nothing else.
class DriveC : public MemoryMachine {
 public:
  explicit DriveC(std::unique_ptr<MemoryVolume> volume) { put_drive('C', std::move(volume)); }
};

struct EntryCase {
  std::uint8_t attribute;  // of the file
  std::uint32_t size;      // its length
  std::int32_t adds;       // what it adds
};

// Only a file whose attribute byte is exactly 20h adds its size.
TEST(EntryReader, AddsTheSizeOfAnArchiveOnlyFile) {
  const EntryCase cases[] = {
      {0x20, 1234, 1234}, {0x20, 0, 0},    {0x21, 1234, 0}, {0x00, 1234, 0},
      {0x01, 1234, 0},    {0x22, 1234, 0}, {0x24, 1234, 0}, {0x20, 0x7FFFFFFF, 0x7FFFFFFF}};
  for (const EntryCase& c : cases) {
    auto v = std::make_unique<MemoryVolume>();
    v->directory("SUB").file("SUB\\FILE.DAT", c.size, c.attribute);
    DriveC m(std::move(v));
    m.program().g.entry_size = -1;
    read_entry(m.program(), "C:\\SUB\\FILE.DAT", m.program().g.entry_size);
    EXPECT_EQ(m.program().g.entry_size.value(), c.adds) << int{c.attribute} << " " << c.size;
  }
}

TEST(EntryReader, ASizeOf2GiBOrMoreIsAnOverflow) {
  auto v = std::make_unique<MemoryVolume>();
  v->file("HUGE.DAT", 0x80000000u);
  DriveC m(std::move(v));
  EXPECT_EQ(
      run_time_error_of([&] { read_entry(m.program(), "C:\\HUGE.DAT", m.program().g.entry_size); }),
      6);
}

// A file deleted since its directory was listed, or with its directory, adds 0; a wildcard in
// the name still ends the run.
TEST(EntryReader, AVanishedFileAddsNothing) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("SUB").file("SUB\\HERE.DAT", 50);
  DriveC m(std::move(v));
  for (const char* path : {"C:\\SUB\\GONE.DAT", "C:\\GONE\\HERE.DAT", "C:\\GONE.DAT"}) {
    m.program().g.entry_size = -1;
    EXPECT_EQ(run_time_error_of([&] { read_entry(m.program(), path, m.program().g.entry_size); }),
              0)
        << path;
    EXPECT_EQ(m.program().g.entry_size.value(), 0) << path;
  }
  read_entry(m.program(), "C:\\SUB\\HERE.DAT", m.program().g.entry_size);
  EXPECT_EQ(m.program().g.entry_size.value(), 50);
  EXPECT_EQ(run_time_error_of(
                [&] { read_entry(m.program(), "C:\\SUB\\*.DAT", m.program().g.entry_size); }),
            64);
}

}  // namespace
}  // namespace vaultless
