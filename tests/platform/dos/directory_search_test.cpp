// One directory search: the transfer area it fills, the probe's own area beside it, restarted
// and skipped searches.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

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
  for (std::size_t i = 30 + 8; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;

  ASSERT_EQ(c.dos->search_next(), "ABCDEFGH.XYZ");
  const auto& n = c.dos->get_transfer_area().bytes;
  EXPECT_EQ(n[21], 0x20);
  EXPECT_EQ(n[26], 7);
  EXPECT_EQ(n[27], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[30]), 12), "ABCDEFGH.XYZ");
  EXPECT_EQ(n[42], 0);

  // A name too long for the record is yielded whole and cut in the record.
  ASSERT_EQ(c.dos->search_next(), "NOT.EIGHT.THREE.X");
  const auto& l = c.dos->get_transfer_area().bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&l[30])), "NOT.EIGHT.TH");
}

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

  EXPECT_EQ(c.dos->search_next(), "A2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.dos->get_transfer_area().bytes[30])),
            "A2");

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
  decltype(TransferArea::bytes) area;
  Names rest;
  friend bool operator==(const SearchState&, const SearchState&) = default;
};

SearchState state_after(DosServices& dos) {
  SearchState s{dos.get_transfer_area().bytes, {}};
  for (auto n = dos.search_next(); !n.empty(); n = dos.search_next()) s.rest.emplace_back(n);
  return s;
}

TEST(DosSearch, SkippingRestartLandsWhereSteppingDoes) {
  auto v = volume_with({"ZED", "ALPHA", "MID", "BETA", "A NAME LONGER THAN FIFTEEN"});
  v->directory("SUB").file("SUB\\B1", 1);
  v->file("NOSUCH", 5, attribute_bits::hidden);
  Drive c(std::move(v));
  struct Case {
    const char* mask;
    std::uint16_t attribute_mask;
  };
  const Case cases[] = {
      {"C:\\*.*", mask_directories}, {"C:\\*.*", mask_files}, {"C:\\MID", mask_files},
      {"C:\\NOSUCH", mask_files},    {"C:\\NODIR\\*.*", 16},  {"X", mask_files},
  };
  for (const auto& k : cases) {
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

// The attribute read alone is the area's byte 21 at every step: of a search of every name, of a
// wildcard search, of a search by name, of a probe, and once a search has run out.
TEST(DosSearch, AttributeReadAloneIsTheAreas) {
  auto v = volume_with({"A1", "A2"});
  v->file("A3", 1, 0x21).file("HID", 1, attribute_bits::hidden).file("RO", 1, 0x21);
  v->directory("SUB");
  v->file("SUB\\B1", 1, 0x27);
  Drive c(std::move(v));
  const auto same = [&](const std::string& where) {
    const std::uint8_t alone = c.dos->transfer_attribute();
    EXPECT_EQ(alone, c.dos->get_transfer_area().bytes[TransferArea::attribute_offset]) << where;
  };
  for (const char* mask : {"C:\\*.*", "C:\\A*", "C:\\RO", "C:\\SUB\\*.*"}) {
    for (const std::uint16_t attributes : {mask_files, mask_directories, std::uint16_t{0x37}}) {
      const std::string where = std::string(mask) + " " + std::to_string(attributes);
      for (auto n = c.dos->search_first(mask, attributes); !n.empty(); n = c.dos->search_next())
        same(where + " at " + std::string(n));
      same(where + " run out");
    }
  }
  c.dos->probe_attributes("C:\\SUB\\B1");
  same("probe");
}

// The size read alone is the area's bytes 26 to 29 at every step, as the attribute is; and the
// area read after it is the one read without it (the name's compare form still written), also
// for the walk's probe of a file and search by its name.
TEST(DosSearch, SizeReadAloneIsTheAreas) {
  auto v = std::make_unique<MemoryVolume>();
  v->entry("", DirectoryEntry{"A1", 0x20, 0, 0, 0x89ABCDEF, ""});
  v->entry("", DirectoryEntry{"A2.TXT", 0x21, 0, 0, 0x00010203, ""});
  v->entry("", DirectoryEntry{"HID", attribute_bits::hidden, 0, 0, 77, ""});
  v->directory("SUB");
  v->file("SUB\\B1", 0x7FFFFFFF, 0x20).file("SUB\\LONGNAME.EXT", 5, 0x20);
  Drive c(std::move(v));
  const auto size_in_area = [&] {
    const auto& b = c.dos->get_transfer_area().bytes;
    return static_cast<std::uint32_t>(b[26] | (b[27] << 8) | (b[28] << 16)) |
           (static_cast<std::uint32_t>(b[29]) << 24);
  };
  for (const char* mask : {"C:\\*.*", "C:\\A*", "C:\\A2.TXT", "C:\\SUB\\*.*", "C:\\SUB\\B1"}) {
    for (const std::uint16_t attributes : {mask_files, mask_directories, std::uint16_t{0x37}}) {
      const std::string where = std::string(mask) + " " + std::to_string(attributes);
      for (auto n = c.dos->search_first(mask, attributes); !n.empty(); n = c.dos->search_next()) {
        const std::uint32_t alone = c.dos->transfer_size();
        EXPECT_EQ(alone, size_in_area()) << where << " at " << n;
      }
      const std::uint32_t alone = c.dos->transfer_size();
      EXPECT_EQ(alone, size_in_area()) << where << " run out";
    }
  }
  for (const char* file : {"C:\\A1", "C:\\SUB\\B1", "C:\\SUB\\LONGNAME.EXT"}) {
    c.dos->probe_attributes(file);
    ASSERT_FALSE(c.dos->search_first(file, mask_files).empty()) << file;
    const TransferArea without = c.dos->get_transfer_area();
    c.dos->probe_attributes(file);
    c.dos->search_first(file, mask_files);
    const std::uint32_t alone = c.dos->transfer_size();
    EXPECT_EQ(alone, size_in_area()) << file;
    EXPECT_EQ(c.dos->get_transfer_area().bytes, without.bytes) << file;
    c.dos->search_first("C:\\HID", 0x37);  // the search's area stands elsewhere
    const ProbeResult probe = c.dos->probe_attributes(file);
    EXPECT_EQ(probe.status, ProbeStatus::found) << file;
    EXPECT_EQ(c.dos->transfer_size(), size_in_area()) << file << " probed";
  }
  EXPECT_EQ((c.dos->search_first("C:\\SUB\\B1", mask_files), c.dos->transfer_size()), 0x7FFFFFFFu);
  EXPECT_EQ((c.dos->search_first("C:\\A1", mask_files), c.dos->transfer_size()), 0x89ABCDEFu);
}

// The area of a search for one name, found by the walk's guess, keeps its record once its
// directory's listing is let go: by a probe or a search elsewhere, and read after a search_next
// that finds nothing more. Both the search of a name just listed and the one right after its
// probe.
TEST(DosSearch, AreaOfASearchForOneNameOutlivesItsListing) {
  auto v = std::make_unique<MemoryVolume>();
  v->directory("A").file("A\\X1", 1).file("A\\X2", 2);
  v->directory("B").file("B\\X1", 5).file("B\\X3", 4, 0x21);
  struct Case {
    bool probe_first;       // the name probed before it is searched for
    const char* elsewhere;  // then a probe ("P") or a search ("S") of this path
    std::uint8_t elsewhere_attribute;
  };
  const Case cases[] = {
      {false, "PC:\\B\\X3", 0x21},
      {true, "PC:\\B\\X3", 0x21},
      {false, "SC:\\B\\X1", 0x20},
      {true, "SC:\\B\\*.*", 0x20},
  };
  Drive c(std::move(v));
  for (const auto& k : cases) {
    for (const bool unique : {false, true}) {
      c.volume->unique_compare_forms = unique;
      c.dos->search_first("C:\\*.*", mask_files);  // the root: A and B are let go
      all_names(*c.dos, "C:\\A\\*.*", mask_files);
      if (k.probe_first) {
        ASSERT_EQ(c.dos->probe_attributes("C:\\A\\X1").attribute, 0x20);
      }
      ASSERT_EQ(c.dos->search_first("C:\\A\\X1", mask_files), "X1");
      const std::string elsewhere = k.elsewhere + 1;
      if (k.elsewhere[0] == 'P') {
        EXPECT_EQ(c.dos->probe_attributes(elsewhere).attribute, k.elsewhere_attribute);
        EXPECT_EQ(c.dos->search_next(), "");
      } else {
        EXPECT_FALSE(c.dos->search_first(elsewhere, mask_files).empty());
        EXPECT_EQ(c.dos->transfer_attribute(), k.elsewhere_attribute);
        continue;
      }
      const auto& area = c.dos->get_transfer_area().bytes;
      EXPECT_EQ(area[0], drive_c);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[1]), 11), "X1         ");
      EXPECT_EQ(area[21], 0x20);
      EXPECT_EQ(area[26], 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[30])), "X1");
      EXPECT_EQ(c.dos->transfer_size(), 1u);
    }
  }
}

// A search that ran out leaves its last match's record in the area, as DOS does, also once its
// directory's listing is let go (a probe elsewhere) before the area is read: of every name, by a
// wildcard, and by a mask that passes the last entry over.
TEST(DosSearch, AreaOfASearchThatRanOutOutlivesItsListing) {
  const struct {
    const char* mask;
    std::uint16_t attribute_mask;
    const char* last;  // the last match's name, its size and attribute
    std::uint8_t size;
    std::uint8_t attribute;
  } cases[] = {{"C:\\A\\*.*", 0x16, "Y3", 3, 0x22},
               {"C:\\A\\X?", mask_files, "X2", 2, 0x20},
               {"C:\\A\\*.*", mask_files, "X2", 2, 0x20}};
  for (const bool unique : {false, true}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.mask);
      auto v = std::make_unique<MemoryVolume>();
      v->directory("A").file("A\\X1", 1).file("A\\X2", 2).file("A\\Y3", 3, 0x22);
      v->directory("B").file("B\\X3", 4, 0x21);
      v->unique_compare_forms = unique;
      Drive c(std::move(v));
      const auto names = all_names(*c.dos, k.mask, k.attribute_mask);
      ASSERT_FALSE(names.empty());
      EXPECT_EQ(names.back(), k.last);
      EXPECT_EQ(c.dos->probe_attributes("C:\\B\\X3").attribute, 0x21);
      EXPECT_EQ(c.dos->search_next(), "");
      EXPECT_EQ(c.dos->transfer_size(), k.size);
      EXPECT_EQ(c.dos->transfer_attribute(), k.attribute);
      const auto& area = c.dos->get_transfer_area().bytes;
      EXPECT_EQ(area[21], k.attribute);
      EXPECT_EQ(area[26], k.size);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[30])), k.last);
    }
  }
}

// The walk leaves a directory's search of every name for a search in a subdirectory, then
// restarts it and skips to where it stood. Whatever came between (a search below, a search in
// another directory that lets the first's listing go, a search with another attribute mask), the
// skipped restart lands where stepping from the start does.
TEST(DosSearch, SkippingRestartAfterASearchElsewhereLandsWhereSteppingDoes) {
  auto v = volume_with({"F1", "F2"});
  v->directory("SUB").file("SUB\\B1", 1).file("SUB\\B2", 1);
  v->file("F3", 1).directory("OTHER").file("OTHER\\C1", 1);
  v->directory("SUB\\DEEP")
      .file("SUB\\DEEP\\D1", 1)
      .file("SUB\\DEEP\\D2", 1, attribute_bits::hidden);
  v->file("F4", 2).file("HIDE", 3, attribute_bits::hidden).directory("LAST");
  Drive c(std::move(v));
  struct Case {
    const char* mask;              // the search left and restarted
    std::uint16_t attribute_mask;  // its attribute mask
    const char* between;           // the search made in between
    std::uint16_t restart_mask;    // the attribute mask of the restart
  };
  const Case cases[] = {
      {"C:\\*.*", mask_directories, "C:\\SUB\\*.*", mask_directories},
      {"C:\\*.*", mask_files, "C:\\SUB\\*.*", mask_files},
      {"C:\\*.*", mask_directories, "C:\\OTHER\\*.*", mask_directories},
      {"C:\\*.*", mask_directories, "C:\\SUB\\DEEP\\*.*", mask_directories},
      {"C:\\*.*", mask_directories, "C:\\SUB\\*.*", mask_files},
      {"C:\\SUB\\*.*", mask_directories, "C:\\OTHER\\*.*", mask_directories},
      {"C:\\SUB\\*.*", mask_directories, "C:\\SUB\\DEEP\\*.*", 0x16},
      {"C:\\SUB\\*.*", mask_directories, "C:\\F1", mask_directories},
  };
  for (const auto& k : cases) {
    for (std::int32_t left_at = 0; left_at <= 9; ++left_at) {
      for (std::int32_t steps = -1; steps <= 10; ++steps) {
        c.dos->search_first(k.mask, k.restart_mask);
        for (std::int32_t i = 0; i < steps; ++i) c.dos->search_next();
        const SearchState stepped = state_after(*c.dos);

        c.dos->search_first(k.mask, k.attribute_mask);
        for (std::int32_t i = 0; i < left_at; ++i) c.dos->search_next();
        c.dos->search_first(k.between, mask_directories);
        c.dos->search_next();
        c.dos->search_first_and_skip(k.mask, k.restart_mask, steps);
        EXPECT_EQ(state_after(*c.dos), stepped)
            << k.mask << " left at " << left_at << " for " << k.between << ", " << steps;
      }
    }
  }
}

}  // namespace
}  // namespace vaultless
