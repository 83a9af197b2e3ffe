// The walk of a drive: the paths it shows, the directories it enters, the figure it adds up,
// over in-memory drives and devices.

#include "scan/tree_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/program.h"
#include "support/memory/memory_volume.h"
#include "support/program_fixture.h"

namespace vaultless {
namespace {

struct Options {
  bool all = false;    // A
  bool names = false;  // S
  bool exec = false;   // E
};

// Drive C: as the test built it, the console over in-memory devices, and the program's state.
class Machine : public MemoryMachine {
 public:
  explicit Machine(std::unique_ptr<MemoryVolume> volume,
                   std::size_t stack_budget = std::size_t{4} << 20)
      : MemoryMachine(stack_budget) {
    put_drive('C', std::move(volume));
    program().g.drive_spec = "C:";
  }

  // Walks the whole drive as the second pass does; returns its figure.
  std::int32_t walk(Options options = {}) {
    Program& p = program();
    p.g.opt_all_count = options.all ? 1 : 0;
    p.g.opt_show_names_count = options.names ? 1 : 0;
    p.g.opt_show_exec_count = options.exec ? 1 : 0;
    p.g.drive_not_backed_up = 0;
    p.g.scan_level = 1;
    scan_directory(p, p.g.drive_spec, p.g.scan_level);
    return p.g.drive_not_backed_up.value();
  }
};

// A row made of texts that start at the columns given, blanks between them.
std::string row_of(std::vector<std::pair<int, std::string>> pieces) {
  std::string row;
  for (const auto& [column, text] : pieces) {
    row.resize(static_cast<std::size_t>(column - 1), ' ');
    row += text;
  }
  return row;
}

// The "." or ".." entry that DOS keeps in every subdirectory.
DirectoryEntry dot_entry(std::string name) {
  DirectoryEntry entry;
  entry.name = std::move(name);
  entry.attribute = 0x10;
  return entry;
}

// Root files of every kind, two subdirectories (one holding a lower-case directory with one of
// its own), and a hidden directory whose file would dwarf the rest.
std::unique_ptr<MemoryVolume> sample_drive() {
  auto v = std::make_unique<MemoryVolume>();
  v->file("A.TXT", 100)
      .directory("DOCS")
      .file("B.COM", 1000)
      .file("RO.TXT", 5000, 0x21)  // read-only and archive
      .file("H.TXT", 7000, 0x22)   // hidden: never listed
      .file("S.SYS", 9000, 0x24)   // system: never listed
      .directory("GAMES")
      .file("N.EXE", 3, 0x00)     // backed up
      .file("X.SWP", 50000)       // counts only with A
      .file("y.swp", 7)           // lower case: no "SWP"
      .file("low.exe", 4)         // lower case: no ".EXE"
      .directory("SECRET", 0x12)  // hidden directory
      .file("SECRET\\IN.TXT", 1000000)
      .entry("DOCS", dot_entry("."))
      .entry("DOCS", dot_entry(".."))
      .file("DOCS\\R.DOC", 10)
      .directory("DOCS\\lower")
      .file("DOCS\\lower\\F.TXT", 1)
      .directory("DOCS\\lower\\deep")
      .file("DOCS\\lower\\deep\\G.TXT", 2)
      .file("GAMES\\PLAY.EXE", 20000);
  return v;
}

// A.TXT, B.COM, y.swp, low.exe, R.DOC, F.TXT, G.TXT and PLAY.EXE: the files of exactly 20h.
constexpr std::int32_t sample_archive_bytes = 100 + 1000 + 7 + 4 + 10 + 1 + 2 + 20000;
constexpr std::int32_t sample_swp_bytes = 50000;

struct ShowCase {
  const char* name;               // what the case shows
  Options options;                // the options in force
  std::vector<std::string> rows;  // rows 1 onward, as they read
  int cursor_row, cursor_column;  // where the walk leaves the cursor
  std::int32_t figure;            // drive_not_backed_up afterwards
};

class ShownPaths : public ::testing::TestWithParam<ShowCase> {};

// Paths are shown in 14-column zones in search order: root files first, then each subdirectory's
// files before its own subdirectories; a zone past column 57 is the next row's first.
TEST_P(ShownPaths, ZonesInSearchOrder) {
  const ShowCase& expected = GetParam();
  Machine m(sample_drive());
  EXPECT_EQ(m.walk(expected.options), expected.figure);
  for (std::size_t r = 0; r < expected.rows.size(); ++r)
    EXPECT_EQ(m.row(static_cast<int>(r) + 1), expected.rows[r]) << "row " << r + 1;
  EXPECT_EQ(m.row(static_cast<int>(expected.rows.size()) + 1), "");
  EXPECT_EQ(m.console().screen().cursor_row, expected.cursor_row);
  EXPECT_EQ(m.console().screen().cursor_column, expected.cursor_column);
  EXPECT_TRUE(m.devices.speaker.tones.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, ShownPaths,
    ::testing::Values(
        ShowCase{"nothing", {}, {}, 1, 1, sample_archive_bytes},
        ShowCase{"all", {.all = true}, {}, 1, 1, sample_archive_bytes + sample_swp_bytes},
        ShowCase{"names",
                 {.names = true},
                 {row_of({{1, "C:\\A.TXT"},
                          {15, "C:\\B.COM"},
                          {29, "C:\\RO.TXT"},
                          {43, "C:\\N.EXE"},
                          {57, "C:\\X.SWP"}}),
                  row_of({{1, "C:\\y.swp"},
                          {15, "C:\\low.exe"},
                          {29, "C:\\DOCS\\R.DOC"},
                          {43, "C:\\DOCS\\lower\\F.TXT"}}),
                  row_of({{1, "C:\\DOCS\\LOWER\\deep\\G.TXT"}, {29, "C:\\GAMES\\PLAY.EXE"}})},
                 3,
                 57,
                 sample_archive_bytes},
        ShowCase{"exec",
                 {.exec = true},
                 {row_of({{1, "C:\\B.COM"}, {15, "C:\\N.EXE"}, {29, "C:\\GAMES\\PLAY.EXE"}})},
                 1,
                 57,
                 sample_archive_bytes},
        ShowCase{"both",
                 {.all = true, .names = true, .exec = true},
                 {row_of({{1, "C:\\A.TXT"},
                          {15, "C:\\B.COM"},
                          {29, "C:\\B.COM"},
                          {43, "C:\\RO.TXT"},
                          {57, "C:\\N.EXE"}}),
                  row_of({{1, "C:\\N.EXE"},
                          {15, "C:\\X.SWP"},
                          {29, "C:\\y.swp"},
                          {43, "C:\\low.exe"},
                          {57, "C:\\DOCS\\R.DOC"}}),
                  row_of({{1, "C:\\DOCS\\lower\\F.TXT"},
                          {29, "C:\\DOCS\\LOWER\\deep\\G.TXT"},
                          {57, "C:\\GAMES\\PLAY.EXE"}}),
                  row_of({{1, "C:\\GAMES\\PLAY.EXE"}})},
                 4,
                 29,
                 sample_archive_bytes + sample_swp_bytes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TreeWalk, KeepsThePathsOfTheDirectoriesEnteredInUpperCase) {
  Machine m(sample_drive());
  m.walk();
  EXPECT_EQ(m.program().g.scan_level, 5);
  const auto& list = m.program().g.directory_list;
  EXPECT_EQ(list[2], "C:\\DOCS");
  EXPECT_EQ(list[3], "C:\\DOCS\\LOWER");
  EXPECT_EQ(list[4], "C:\\DOCS\\LOWER\\DEEP");
  EXPECT_EQ(list[5], "C:\\GAMES");
  EXPECT_EQ(list[6], "");
}

TEST(TreeWalk, AnEmptyDriveShowsNothingAndAddsNothing) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("EMPTY").entry("EMPTY", dot_entry("."));
  Machine m(std::move(v));
  EXPECT_EQ(m.walk({.names = true}), 0);
  EXPECT_EQ(m.text(), "");
  EXPECT_EQ(m.program().g.scan_level, 2);
}

// A path with a code from 1 to 9 is announced on a row of its own, with a beep, wherever the
// cursor stands, and then handled like any other.
TEST(TreeWalk, AnnouncesAPathWithAControlCharacter) {
  auto v = std::make_unique<MemoryVolume>();
  v->file("FIRST.TXT", 5)
      .file(
          "A\x01"
          "B.TXT",
          6);
  Machine m(std::move(v));
  m.console().move_cursor(3, 1);
  EXPECT_EQ(m.walk({.names = true}), 11);
  EXPECT_EQ(m.row(3), "C:\\FIRST.TXT");
  EXPECT_EQ(m.row(4),
            "C:\\A\u263a"
            "B.TXT");
  EXPECT_EQ(m.console().screen().at(4, 5).code, 0x01);
  EXPECT_EQ(m.row(5),
            "C:\\A\u263a"
            "B.TXT");
  EXPECT_EQ(m.row(6), "");
  EXPECT_EQ(m.console().screen().cursor_row, 5);
  EXPECT_EQ(m.console().screen().cursor_column, 15);
  EXPECT_EQ(m.devices.speaker.tones.size(), 1u);
}

// A control character in a directory's name is in the path of every file below it: each of
// them is announced, and a file of a plain directory beside it is not.
TEST(TreeWalk, AnnouncesEveryFileOfADirectoryWithAControlCharacter) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("D\x02")
      .file("D\x02\\ONE.TXT", 1)
      .file("D\x02\\TWO.TXT", 2)
      .directory("PLAIN")
      .file("PLAIN\\THREE.TXT", 4);
  Machine m(std::move(v));
  m.console().move_cursor(3, 1);
  EXPECT_EQ(m.walk(), 7);
  EXPECT_EQ(m.devices.speaker.tones.size(), 2u);
  EXPECT_EQ(m.row(4), "C:\\D\u263b\\ONE.TXT");
  EXPECT_EQ(m.row(6), "C:\\D\u263b\\TWO.TXT");
  EXPECT_EQ(m.text().find("THREE"), std::string::npos);
}

// The lists grow: more than 8000 files in one directory and more than 7998 directories on one
// drive are walked whole.
TEST(TreeWalk, WalksADirectoryOf9000Files) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("BIG");
  char name[20];
  for (int i = 1; i <= 9000; ++i) {
    std::snprintf(name, sizeof name, "BIG\\F%04d.DAT", i);
    v->file(name, 3);
  }
  Machine m(std::move(v));
  EXPECT_EQ(m.walk(), 27000);
  EXPECT_EQ(m.program().g.file_list[9000], "C:\\BIG\\F9000.DAT");
}

TEST(TreeWalk, Walks8100Subdirectories) {
  auto v = std::make_unique<MemoryVolume>();
  char name[20];
  for (int i = 1; i <= 8100; ++i) {
    std::snprintf(name, sizeof name, "D%04d", i);
    v->directory(name);
    v->file(std::string(name) + "\\ONE.TXT", 2);
  }
  Machine m(std::move(v));
  EXPECT_EQ(m.walk(), 16200);
  EXPECT_EQ(m.program().g.scan_level, 8101);
  EXPECT_EQ(m.program().g.directory_list[8101], "C:\\D8100");
}

// Sizes are unsigned: a file of 2 GiB or more, or a figure past 2^31 - 1, is an overflow.
TEST(TreeWalk, OverflowsPastTheLargestByteCount) {
  {
    auto v = std::make_unique<MemoryVolume>();
    v->file("HUGE.DAT", 0x7FFFFFFF);
    Machine m(std::move(v));
    EXPECT_EQ(m.walk(), 0x7FFFFFFF);
  }
  {
    auto v = std::make_unique<MemoryVolume>();
    v->file("HUGE.DAT", 0x7FFFFFFF).file("ONE.DAT", 1);
    Machine m(std::move(v));
    EXPECT_EQ(run_time_error_of([&] { m.walk(); }), 6);
    EXPECT_EQ(m.program().g.drive_not_backed_up.value(), 0x7FFFFFFF);
  }
  for (const std::uint32_t size : {0x80000000u, 3000000000u, 0xFFFFFFFFu}) {
    auto v = std::make_unique<MemoryVolume>();
    v->file("SMALL.DAT", 10).file("HUGE.DAT", size);
    Machine m(std::move(v));
    EXPECT_EQ(run_time_error_of([&] { m.walk(); }), 6) << size;
    EXPECT_EQ(m.program().g.drive_not_backed_up.value(), 10) << size;
  }
}

// Each call checks the stack before it nests: a tree deeper than the stack allows ends the run
// with error 201 instead of a crash.
TEST(TreeWalk, ADeepTreeRunsOutOfStackSpace) {
  auto v = std::make_unique<MemoryVolume>();
  std::string path = "D";
  for (int depth = 1; depth <= 3000; ++depth) {
    v->directory(path);
    path += "\\D";
  }
  Machine m(std::move(v), std::size_t{64} << 10);
  EXPECT_EQ(run_time_error_of([&] { m.walk(); }), 201);
  EXPECT_GT(m.program().g.scan_level, 10);
  EXPECT_LT(m.program().g.scan_level, 3000);
}

}  // namespace
}  // namespace vaultless
