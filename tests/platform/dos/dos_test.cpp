// The DOS disk and directory services over in-memory volumes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

// Drives are counted from A as 1, so C is 3. The same number is the DriveMap key and the argument
// of the calls that take a drive.
constexpr DriveNumber drive_c = 3;
// 16 is the directory bit, 10h. It admits directories in addition to plain files, so a caller that
// wants only directories has to look at the match's attribute.
constexpr std::uint16_t mask_directories = 16;  // the walk's directory search
// 32 is the archive bit, 20h, which leaves nothing out: files without it match as well. Hidden,
// system, directory and label entries stay out because their own bits are not set here.
constexpr std::uint16_t mask_files = 32;        // the walk's file search
// 37h is read-only, hidden, system, directory and archive together (01h + 02h + 04h + 10h + 20h).
// The label bit, 08h, is the one missing, so a probe never finds a volume label.
constexpr std::uint16_t mask_probe = 0x37;      // what the probe searches with

// Services over one volume as C:, with the test keeping a view of the volume.
struct Drive {
  // The plain pointer is taken in the initializer list, before the body moves v into the map.
  // Moving the unique_ptr leaves the volume where it is, so the pointer stays good as long as dos
  // lives.
  explicit Drive(std::unique_ptr<MemoryVolume> v = std::make_unique<MemoryVolume>())
      : volume(v.get()) {
    DriveMap map;
    map[drive_c] = std::move(v);
    dos = std::make_unique<DosServices>(std::move(map));
  }
  MemoryVolume* volume;              // the volume, owned by dos
  std::unique_ptr<DosServices> dos;  // the services under test
};

// Puts files of size 1 in the root in the order of names. The tests compare against that order,
// since a search yields entries as the volume lists them.
std::unique_ptr<MemoryVolume> volume_with(const std::vector<std::string>& names,
                                          std::uint8_t attribute = attribute_bits::archive) {
  auto v = std::make_unique<MemoryVolume>();
  for (const auto& n : names) v->file(n, 1, attribute);
  return v;
}

// Every name a search yields, from search_first to the empty name.
std::vector<std::string> all_names(DosServices& dos, std::string_view mask,
                                   std::uint16_t attribute_mask) {
  // The empty name is the only sign of the end, so a search that failed and one that matched
  // nothing both give an empty list. The search is used up afterwards.
  std::vector<std::string> names;
  for (auto n = dos.search_first(mask, attribute_mask); !n.empty(); n = dos.search_next())
    names.push_back(n);
  return names;
}

using Names = std::vector<std::string>;

// Both the pattern and the name are compared as 8 + 3 characters padded with blanks, letters
// folded. The expected lists are in volume order, so the order of the matches is checked too.
TEST(DosPatterns, MatchAsDosWildcardsDo) {
  Drive c(volume_with({"README", "README.TXT", "READ.ME", "A.B", "AB", "ABC.DE", "LONGNAME.EXT",
                       "X", "Mixed.Txt"}));
  struct Case {
    const char* pattern;
    Names expected;
  };
  const Case cases[] = {
      {"*.*",
       {"README", "README.TXT", "READ.ME", "A.B", "AB", "ABC.DE", "LONGNAME.EXT", "X",
        "Mixed.Txt"}},
      {"*", {"README", "AB", "X"}},
      {"*.", {"README", "AB", "X"}},
      {"READ*.*", {"README", "README.TXT", "READ.ME"}},
      {"READ????.*", {"README", "README.TXT", "READ.ME"}},
      {"?.*", {"A.B", "X"}},
      {"??", {"AB", "X"}},
      {"*.?", {"README", "A.B", "AB", "X"}},
      {"readme.txt", {"README.TXT"}},
      {"*.t*", {"README.TXT", "Mixed.Txt"}},
      {"MIXED.TXT", {"Mixed.Txt"}},
      {"A*B.*", {"A.B", "AB", "ABC.DE"}},
      {"LONGNAMEXYZ.EXTRA", {"LONGNAME.EXT"}},
      {"README.TX", {}},
      {"*.ZZZ", {}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(all_names(*c.dos, std::string("C:\\") + k.pattern, mask_files), k.expected)
        << k.pattern;
}

// An empty last part stands for eleven question marks, the same as *.*, and a drive with no
// backslash means its root. SUB does not show up in the root because the file mask has no
// directory bit.
TEST(DosPatterns, MaskEndingInColonOrBackslashSearchesEverything) {
  auto v = volume_with({"ONE", "TWO.TXT"});
  v->directory("SUB").file("SUB\\IN.DAT", 1);
  Drive c(std::move(v));
  EXPECT_EQ(all_names(*c.dos, "C:", mask_files), (Names{"ONE", "TWO.TXT"}));
  EXPECT_EQ(all_names(*c.dos, "c:\\", mask_files), (Names{"ONE", "TWO.TXT"}));
  EXPECT_EQ(all_names(*c.dos, "C:\\SUB\\", mask_files), (Names{"IN.DAT"}));
}

// A hidden, system or directory entry needs each of those bits in the mask: HIDDIR, 12h, is not
// found with 10h alone. Read-only and archive bits keep nothing out. A mask of exactly 08h turns
// this round and yields labels only.
TEST(DosAttributes, MaskDecidesWhichEntriesMatch) {
  auto v = std::make_unique<MemoryVolume>();
  // The dot entries are put in the root so that each mask below meets them. None may yield them,
  // not even the two masks that admit directories.
  v->entry("", DirectoryEntry{".", attribute_bits::directory, 0, 0, 0, ""});
  v->entry("", DirectoryEntry{"..", attribute_bits::directory, 0, 0, 0, ""});
  v->file("PLAIN", 1, 0x00).file("RO", 1, 0x01).file("ARC", 1, 0x20).file("ROARC", 1, 0x21);
  v->file("HID", 1, 0x02).file("SYS", 1, 0x04).file("HIDSYS", 1, 0x26);
  v->file("LABEL", 0, 0x08);
  v->directory("DIR").directory("HIDDIR", 0x12).directory("SYSDIR", 0x14);
  Drive c(std::move(v));
  struct Case {
    std::uint16_t mask;
    Names expected;
  };
  const Case cases[] = {
      {mask_files, {"PLAIN", "RO", "ARC", "ROARC"}},
      {mask_directories, {"PLAIN", "RO", "ARC", "ROARC", "DIR"}},
      {mask_probe,
       {"PLAIN", "RO", "ARC", "ROARC", "HID", "SYS", "HIDSYS", "DIR", "HIDDIR", "SYSDIR"}},
      {0x08, {"LABEL"}},
  };
  for (const auto& k : cases) EXPECT_EQ(all_names(*c.dos, "C:\\*.*", k.mask), k.expected) << k.mask;
}

// The masks used here admit directories, so it is the skipping of the dot entries, not the mask,
// that leaves nothing to find.
TEST(DosAttributes, DirectoryOfOnlyDotEntriesYieldsNothing) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("EMPTY");
  v->entry("EMPTY", DirectoryEntry{".", attribute_bits::directory, 0, 0, 0, "EMPTY"});
  v->entry("EMPTY", DirectoryEntry{"..", attribute_bits::directory, 0, 0, 0, ""});
  Drive c(std::move(v));
  EXPECT_EQ(c.dos->search_first("C:\\EMPTY\\*.*", mask_directories), "");
  EXPECT_EQ(c.dos->search_first("C:\\EMPTY\\.", mask_probe), "");
  // The answer is file_not_found and not path_not_found, because EMPTY itself was found and read;
  // only the last part has no match.
  EXPECT_EQ(c.dos->probe_attributes("C:\\EMPTY\\..").status, ProbeStatus::file_not_found);
}

// The numbers are stored low byte first: attribute at 21, time at 22, date at 24, size at 26 to
// 29, then the name from 30 with its closing zero. The time 1234h is therefore 34h at 22 and 12h
// at 23.
TEST(DosTransferArea, HoldsTheMatchAtItsOffsets) {
  auto v = std::make_unique<MemoryVolume>();
  v->entry("", DirectoryEntry{"NAME.EXT", 0x21, 0x1234, 0x5678, 0x89ABCDEF, ""});
  v->entry("", DirectoryEntry{"ABCDEFGH.XYZ", 0x20, 0, 0, 7, ""});
  v->entry("", DirectoryEntry{"NOT.EIGHT.THREE.X", 0x20, 0, 0, 1, ""});
  Drive c(std::move(v));
  ASSERT_EQ(c.dos->search_first("C:\\*.*", mask_files), "NAME.EXT");
  const auto& b = c.dos->get_transfer_area().bytes;
  EXPECT_EQ(b[21], 0x21);
  EXPECT_EQ(b[22], 0x34);
  EXPECT_EQ(b[23], 0x12);
  EXPECT_EQ(b[24], 0x78);
  EXPECT_EQ(b[25], 0x56);
  EXPECT_EQ(b[26], 0xEF);
  EXPECT_EQ(b[27], 0xCD);
  EXPECT_EQ(b[28], 0xAB);
  EXPECT_EQ(b[29], 0x89);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[30])), "NAME.EXT");
  // NAME.EXT takes 8 bytes, so from 38 on everything must be zero: the terminator and the unused
  // rest.
  for (std::size_t i = 30 + 8; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;

  ASSERT_EQ(c.dos->search_next(), "ABCDEFGH.XYZ");
  const auto& n = c.dos->get_transfer_area().bytes;
  EXPECT_EQ(n[21], 0x20);
  EXPECT_EQ(n[26], 7);
  EXPECT_EQ(n[27], 0);
  // Twelve characters are the longest 8.3 name. They fill bytes 30 to 41 and leave 42 for the
  // closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[30]), 12), "ABCDEFGH.XYZ");
  EXPECT_EQ(n[42], 0);

  // A name too long for the record is yielded whole and cut in the record.
  ASSERT_EQ(c.dos->search_next(), "NOT.EIGHT.THREE.X");
  const auto& l = c.dos->get_transfer_area().bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&l[30])), "NOT.EIGHT.TH");
}

// The probe works in an area of its own, and get_transfer_area gives whichever area was used last.
// That is why a probe may come between two steps of a search, while a second search_first replaces
// the first search.
TEST(DosSearch, NewSearchEndsAListingButAProbeDoesNot) {
  auto v = volume_with({"A1", "A2", "A3"});
  v->directory("SUB").file("SUB\\B1", 1).file("SUB\\B2", 1, 0x21);
  Drive c(std::move(v));
  ASSERT_EQ(c.dos->search_first("C:\\*.*", mask_files), "A1");

  const auto probe = c.dos->probe_attributes("C:\\SUB\\B2");
  EXPECT_EQ(probe.status, ProbeStatus::found);
  EXPECT_EQ(probe.attribute, 0x21);
  EXPECT_EQ(c.dos->get_transfer_area().bytes[21], 0x21);  // the probe's area is current
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.dos->get_transfer_area().bytes[30])),
            "B2");

  // The step goes on from A1 as if no probe had happened, and makes the search's own area current
  // again.
  EXPECT_EQ(c.dos->search_next(), "A2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.dos->get_transfer_area().bytes[30])),
            "A2");

  // A3 was still to come in the old search. The next step must give B2, from the new one.
  ASSERT_EQ(c.dos->search_first("C:\\SUB\\*.*", mask_files), "B1");
  EXPECT_EQ(c.dos->search_next(), "B2");
  EXPECT_EQ(c.dos->search_next(), "");
  EXPECT_EQ(c.dos->search_next(), "");
  // The area keeps the last match once the search has run out.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.dos->get_transfer_area().bytes[30])),
            "B2");
}

TEST(DosSearch, RestartedSearchRepeatsItsOrderWithoutReadingAgain) {
  Drive c(volume_with({"ZED", "ALPHA", "MID", "BETA"}));
  const auto first = all_names(*c.dos, "C:\\*.*", mask_files);
  EXPECT_EQ(first, (Names{"ZED", "ALPHA", "MID", "BETA"}));
  // The count is taken after one full pass, when the root has been read. Any later growth would
  // mean that a restart went back to the volume.
  const int calls = c.volume->list_calls;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(all_names(*c.dos, "C:\\*.*", mask_files), first);
  // Stepping a restarted search forward lands on the same entry.
  c.dos->search_first("C:\\*.*", mask_files);
  c.dos->search_next();
  c.dos->search_next();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.dos->get_transfer_area().bytes[30])),
            "MID");
  EXPECT_EQ(c.volume->list_calls, calls);
}

// What a search leaves behind: the current area's bytes, then every name still to come.
struct SearchState {
  // The array type is taken from TransferArea itself, so the comparison covers each byte of the
  // area, whatever its length.
  decltype(TransferArea::bytes) area;
  Names rest;
  friend bool operator==(const SearchState&, const SearchState&) = default;
};

SearchState state_after(DosServices& dos) {
  // The area has to be copied before the loop, since each step overwrites it. The loop then uses
  // up the search, so a state can be taken only once per search.
  SearchState s{dos.get_transfer_area().bytes, {}};
  for (auto n = dos.search_next(); !n.empty(); n = dos.search_next()) s.rest.push_back(n);
  return s;
}

// search_first_and_skip must leave the same area and the same remaining names as search_first
// followed by that many search_next calls, also when the search fails or the steps run past the
// end.
TEST(DosSearch, SkippingRestartLandsWhereSteppingDoes) {
  auto v = volume_with({"ZED", "ALPHA", "MID", "BETA", "A NAME LONGER THAN FIFTEEN"});
  v->directory("SUB").file("SUB\\B1", 1);
  v->file("NOSUCH", 5, attribute_bits::hidden);
  Drive c(std::move(v));
  struct Case {
    const char* mask;
    std::uint16_t attribute_mask;
  };
  // In turn: six matches, five matches, one match, a file that exists but is hidden from this
  // mask, a missing directory and a path with no drive.
  const Case cases[] = {
      {"C:\\*.*", mask_directories}, {"C:\\*.*", mask_files}, {"C:\\MID", mask_files},
      {"C:\\NOSUCH", mask_files},    {"C:\\NODIR\\*.*", 16},  {"X", mask_files},
  };
  for (const auto& k : cases) {
    // With -1 the stepping loop does not run, so a negative count must act like 0. With 8 the
    // steps pass the last of at most six matches, where the area keeps the last match and no names
    // remain.
    for (std::int32_t steps = -1; steps <= 8; ++steps) {
      c.dos->probe_attributes("C:\\SUB\\B1");  // the probe's area is current before each
      c.dos->search_first(k.mask, k.attribute_mask);
      for (std::int32_t i = 0; i < steps; ++i) c.dos->search_next();
      const SearchState stepped = state_after(*c.dos);
      c.dos->probe_attributes("C:\\SUB\\B1");
      c.dos->search_first_and_skip(k.mask, k.attribute_mask, steps);
      EXPECT_EQ(state_after(*c.dos), stepped) << k.mask << " " << steps;
    }
  }
}

TEST(DosSearch, ErrorsYieldTheEmptyName) {
  auto v = volume_with({"FILE.TXT"});
  v->directory("DIR").file("DIR\\IN.TXT", 1);
  Drive c(std::move(v));
  // In turn: a drive not in the map, a missing directory, a file used as a directory, no matching
  // name, no drive letter, an empty path, a wildcard in a directory part and an empty directory
  // part.
  for (const char* mask : {"Q:\\*.*", "C:\\NOPE\\*.*", "C:\\FILE.TXT\\*.*", "C:\\*.ZZZ", "*.*", "",
                           "C:\\D*\\*.*", "C:\\\\DIR\\*.*"}) {
    ASSERT_EQ(c.dos->search_first("C:\\*.*", mask_files), "FILE.TXT");
    EXPECT_EQ(c.dos->search_first(mask, mask_files), "") << mask;
    EXPECT_EQ(c.dos->search_next(), "") << mask;  // the failed search also ended the old one
  }
  EXPECT_EQ(c.dos->search_next(), "");  // with no search at all
}

TEST(DosSearch, VolumeWhoseListingFails) {
  auto v = volume_with({"FILE.TXT"});
  v->directory("BAD").file("BAD\\IN.TXT", 1);
  Drive c(std::move(v));
  c.volume->readable = false;
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_files), "");
  // A root that cannot be read counts as a path that is not there, so the probe does not claim
  // that the file is missing from it.
  EXPECT_EQ(c.dos->probe_attributes("C:\\FILE.TXT").status, ProbeStatus::path_not_found);
  c.volume->readable = true;  // a failed listing is not kept
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_files), "FILE.TXT");

  // One directory that cannot be read, below a root that can.
  c.volume->on_list = [&](std::string_view locator) { c.volume->readable = locator != "BAD"; };
  EXPECT_EQ(c.dos->search_first("C:\\BAD\\*.*", mask_files), "");
  EXPECT_EQ(c.dos->probe_attributes("C:\\BAD\\IN.TXT").status, ProbeStatus::path_not_found);
  // The failure below the root must not spoil the root's own listing.
  EXPECT_EQ(c.dos->search_first("C:\\FILE.TXT", mask_files), "FILE.TXT");
}

// Directory parts and names are matched with letters folded, but a match is yielded as the volume
// spells it.
TEST(DosSearch, ComponentsFoldCase) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("lower").file("lower\\x", 5).directory("lower\\deep").file("lower\\deep\\y", 6);
  Drive c(std::move(v));
  for (const char* mask : {"C:\\LOWER\\X", "C:\\lower\\X", "c:\\Lower\\x"})
    EXPECT_EQ(c.dos->search_first(mask, mask_files), "x") << mask;
  EXPECT_EQ(c.dos->search_first("C:\\LOWER\\DEEP\\*.*", mask_files), "y");
  EXPECT_EQ(c.dos->search_first("C:\\*.*", mask_directories), "lower");
}

TEST(DosProbe, ReportsHowItEnded) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("DIR").file("DIR\\FILE.TXT", 9, 0x20).file("HID.SYS", 1, 0x06);
  v->file("LABEL", 0, 0x08);
  Drive c(std::move(v));
  struct Case {
    const char* name;
    ProbeStatus status;
    std::uint8_t attribute;
  };
  // LABEL is there but the probe's mask leaves labels out, so it is file_not_found. F?LE.TXT would
  // match FILE.TXT, yet a wildcard is refused as a bad name. FILE.TXT\X is path_not_found because
  // FILE.TXT is no directory.
  const Case cases[] = {
      {"C:\\DIR\\FILE.TXT", ProbeStatus::found, 0x20},
      {"c:\\dir\\file.txt", ProbeStatus::found, 0x20},
      {"C:\\DIR", ProbeStatus::found, 0x10},
      {"C:\\HID.SYS", ProbeStatus::found, 0x06},
      {"C:\\LABEL", ProbeStatus::file_not_found, 0},
      {"C:\\DIR\\GONE.TXT", ProbeStatus::file_not_found, 0},
      {"C:\\*.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\F?LE.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\NOPE\\FILE.TXT", ProbeStatus::path_not_found, 0},
      {"C:\\DIR\\FILE.TXT\\X", ProbeStatus::path_not_found, 0},
      {"Q:\\FILE.TXT", ProbeStatus::path_not_found, 0},
  };
  for (const auto& k : cases) {
    const auto result = c.dos->probe_attributes(k.name);
    EXPECT_EQ(result.status, k.status) << k.name;
    EXPECT_EQ(result.attribute, k.attribute) << k.name;
  }
}

TEST(DosCache, RepositioningReadsNothingAgain) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("BIG");
  constexpr int subdirectories = 40;
  for (int i = 0; i < subdirectories; ++i) {
    const auto name = "BIG\\S" + std::to_string(i);
    v->directory(name).file(name + "\\F", 1);
  }
  Drive c(std::move(v));
  // The walk's pattern: enter each subdirectory, then restart the search and step it back.
  int p = 0;
  for (auto n = c.dos->search_first("C:\\BIG\\*.*", mask_directories); !n.empty();
       n = c.dos->search_next()) {
    ++p;
    const auto sub = "C:\\BIG\\" + n;
    EXPECT_EQ(all_names(*c.dos, sub + "\\*.*", mask_files), Names{"F"});
    EXPECT_EQ(c.dos->probe_attributes(sub + "\\F").status, ProbeStatus::found);
    // F is a plain file, and the directory search yields those too.
    EXPECT_EQ(c.dos->search_first(sub + "\\*.*", mask_directories), "F");
    // The searches inside the loop have replaced the outer one, so it is begun again and stepped
    // to entry p. At p = 3, search_first gives S0 and two steps give S2; the step in the for
    // header then goes on to S3.
    c.dos->search_first("C:\\BIG\\*.*", mask_directories);
    for (int k = 1; k < p; ++k) c.dos->search_next();
  }
  EXPECT_EQ(p, subdirectories);
  // That is 42 listings for 40 subdirectories. BIG must stay cached while its subdirectories come
  // and go, or each restart would add another.
  EXPECT_EQ(c.volume->list_calls, 2 + subdirectories);  // root, BIG, each subdirectory once
}

// The cache holds the directory used last and those above it. Locators are paths from the root,
// with the empty one for the root itself, so the recorded list shows exactly what was read and
// when.
TEST(DosCache, KeepsAncestorsAndLetsSiblingsGo) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("A").directory("A\\B").directory("A\\B\\C").directory("A\\D");
  // Declared before c, so it outlives the volume whose hook writes to it.
  std::vector<std::string> listed;
  v->on_list = [&](std::string_view locator) { listed.emplace_back(locator); };
  Drive c(std::move(v));
  c.dos->search_first("C:\\A\\B\\C\\*.*", mask_files);
  EXPECT_EQ(listed, (Names{"", "A", "A\\B", "A\\B\\C"}));
  listed.clear();
  c.dos->search_first("C:\\A\\B\\*.*", mask_files);
  c.dos->search_first("C:\\A\\*.*", mask_files);
  EXPECT_EQ(listed, Names{});  // ancestors of the directory used last are still at hand
  c.dos->search_first("C:\\A\\D\\*.*", mask_files);
  EXPECT_EQ(listed, Names{"A\\D"});
  c.dos->search_first("C:\\A\\B\\*.*", mask_files);  // a sibling of A\D: let go and read again
  EXPECT_EQ(listed, (Names{"A\\D", "A\\B"}));
  // Once the root is the directory used last, A is below it and is let go, so the next search has
  // to read A again.
  c.dos->search_first("C:\\*.*", mask_files);
  c.dos->search_first("C:\\A\\*.*", mask_files);  // no ancestor of the root
  EXPECT_EQ(listed, (Names{"A\\D", "A\\B", "A"}));
}

// Probing OTHER, a sibling of A, pushes A's listing out of the cache. The running search must keep
// its entries alive by itself, or the steps to Q and R would have nothing to read.
TEST(DosCache, SearchInProgressOutlivesItsListingsEviction) {
  auto v = volume_with({"X", "Y", "Z"});
  v->directory("OTHER").file("OTHER\\F", 1);
  v->directory("A").file("A\\P", 1).file("A\\Q", 1).file("A\\R", 1);
  Drive c(std::move(v));
  ASSERT_EQ(c.dos->search_first("C:\\A\\*.*", mask_files), "P");
  EXPECT_EQ(c.dos->probe_attributes("C:\\OTHER\\F").status, ProbeStatus::found);
  EXPECT_EQ(c.dos->search_next(), "Q");
  EXPECT_EQ(c.dos->search_next(), "R");
  EXPECT_EQ(c.dos->search_next(), "");
}

// The registers are those of the DOS free space call: AX sectors per cluster, BX free clusters, CX
// bytes per sector, DX clusters in all. Here 4 * 512 * 100 gives 204,800 bytes free. FFFFh in AX
// is the failure mark.
TEST(DosDrives, FreeSpaceRegistersAndRemoteBit) {
  auto remote = std::make_unique<MemoryVolume>();
  remote->remote = true;
  auto silent = std::make_unique<MemoryVolume>();
  silent->space = std::nullopt;
  DriveMap map;
  map[3] = std::make_unique<MemoryVolume>();
  map[4] = std::move(remote);
  map[5] = std::move(silent);
  DosServices dos(std::move(map));

  const auto c = dos.get_disk_free_space(3);
  EXPECT_EQ(c.ax, 4);
  EXPECT_EQ(c.bx, 100);
  EXPECT_EQ(c.cx, 512);
  EXPECT_EQ(c.dx, 1000);
  EXPECT_EQ(dos.get_disk_free_space(5).ax, 0xFFFF);  // a drive that stopped answering
  EXPECT_EQ(dos.get_disk_free_space(6).ax, 0xFFFF);  // no such drive
  EXPECT_EQ(dos.get_disk_free_space(1).ax, 0xFFFF);

  EXPECT_EQ(dos.is_drive_remote(3), 0);
  // 1000h is bit 12, which DOS sets for a remote drive. A drive that does not exist gives 0 like a
  // local one, so this call cannot tell whether a drive is there.
  EXPECT_EQ(dos.is_drive_remote(4), 0x1000);
  EXPECT_EQ(dos.is_drive_remote(6), 0);
}

}  // namespace
}  // namespace vaultless
