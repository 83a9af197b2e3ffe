// The services as the program calls them: the attribute probe, free space and the remote bit.

#include "platform/dos_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/dos_drive.h"
#include "support/memory/memory_volume.h"

namespace vaultless {
namespace {

// Each case on its own, and right after its directory's files were listed, where the walk's
// guess stands on FILE.TXT; on a volume that vouches for its names and on one that does not.
TEST(DosProbe, ReportsHowItEnded) {
  struct Case {
    const char* name;
    ProbeStatus status;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {"C:\\DIR\\FILE.TXT", ProbeStatus::found, 0x20},
      {"c:\\dir\\file.txt", ProbeStatus::found, 0x20},
      {"C:\\DIR", ProbeStatus::found, 0x10},
      {"C:\\HID.SYS", ProbeStatus::found, 0x06},
      {"C:\\LABEL", ProbeStatus::file_not_found, 0},
      {"C:\\DIR\\GONE.TXT", ProbeStatus::file_not_found, 0},
      {"C:\\*.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\F?LE.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\FILE.TX?", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\W?LD.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\DIR\\*", ProbeStatus::bad_file_name, 0},
      {"C:\\HID.SY?", ProbeStatus::bad_file_name, 0},
      {"C:\\DI?\\FILE.TXT", ProbeStatus::bad_file_name, 0},
      {"C:\\NOPE\\F*", ProbeStatus::bad_file_name, 0},
      {"C:\\NOPE\\FILE.TXT", ProbeStatus::path_not_found, 0},
      {"C:\\DIR\\FILE.TXT\\X", ProbeStatus::path_not_found, 0},
      {"Q:\\FILE.TXT", ProbeStatus::path_not_found, 0},
  };
  for (const bool vouched : {false, true}) {
    for (const char* listed : {"", "C:\\DIR\\*.*", "C:\\*.*"}) {
      auto v = std::make_unique<MemoryVolume>();
      v->directory("DIR").file("DIR\\FILE.TXT", 9, 0x20).file("HID.SYS", 1, 0x06);
      v->file("LABEL", 0, 0x08);
      v->unique_compare_forms = vouched;
      // A damaged image's entry may hold a wildcard; a volume that vouches has none.
      if (!vouched) v->entry("DIR", DirectoryEntry{"W?LD.TXT", 0x20, 0, 0, 1, ""});
      Drive c(std::move(v));
      for (const auto& k : cases) {
        if (*listed != '\0') all_names(*c.dos, listed, mask_files);
        const auto result = c.dos->probe_attributes(k.name);
        EXPECT_EQ(result.status, k.status) << k.name << " " << listed << " " << vouched;
        EXPECT_EQ(result.attribute, k.attribute) << k.name << " " << listed << " " << vouched;
      }
      // The walk's order, the guess standing on the entry with a wildcard when it is probed.
      all_names(*c.dos, "C:\\DIR\\*.*", mask_files);
      EXPECT_EQ(c.dos->probe_attributes("C:\\DIR\\FILE.TXT").status, ProbeStatus::found);
      EXPECT_EQ(c.dos->probe_attributes("C:\\DIR\\W?LD.TXT").status, ProbeStatus::bad_file_name);
    }
  }
}

// The walk's order of calls: a directory's files listed, then each probed and searched by name.
// A name is found as its compare form finds it, also where two entries share that form (the
// first of them answers), where the directory listed is another one, where the name is written
// in small letters, and where a hidden entry is what the probe finds but the file search passes.
TEST(DosLookup, ByNameAfterAListingFindsWhatTheNameFinds) {
  auto v = std::make_unique<MemoryVolume>();
  v->entry("", DirectoryEntry{"FILE.TXT", 0x20, 0, 0, 11, ""});
  v->entry("", DirectoryEntry{"file.txt", 0x21, 0, 0, 22, ""});
  v->entry("", DirectoryEntry{"ONE", 0x20, 0, 0, 33, ""});
  v->entry("", DirectoryEntry{"HID", 0x22, 0, 0, 44, ""});
  v->directory("A").file("A\\X1", 1).file("A\\X2", 2).file("A\\X3", 3);
  v->directory("B").file("B\\X3", 4, 0x21).file("B\\X1", 5);
  Drive c(std::move(v));
  struct Case {
    const char* listed;     // the directory searched before the lookups
    const char* path;       // the name looked up
    std::uint8_t probed;    // the probe's attribute; 0: not found
    const char* key;        // bytes 1 to 11 of the file search's area
    std::uint32_t size;     // the file search's first match's size; 0: none
    std::uint32_t matches;  // how many the file search yields
  };
  const Case cases[] = {
      {"C:\\*.*", "C:\\FILE.TXT", 0x20, "FILE    TXT", 11, 2},
      {"C:\\*.*", "C:\\file.txt", 0x20, "FILE    TXT", 11, 2},
      {"C:\\*.*", "C:\\ONE", 0x20, "ONE        ", 33, 1},
      {"C:\\*.*", "C:\\HID", 0x22, "HID        ", 0, 0},
      {"C:\\A\\*.*", "C:\\A\\X1", 0x20, "X1         ", 1, 1},
      {"C:\\A\\*.*", "C:\\A\\X2", 0x20, "X2         ", 2, 1},
      {"C:\\A\\*.*", "C:\\B\\X3", 0x21, "X3         ", 4, 1},
      {"C:\\A\\*.*", "C:\\B\\X1", 0x20, "X1         ", 5, 1},
      {"C:\\B\\*.*", "C:\\A\\X3", 0x20, "X3         ", 3, 1},
      {"C:\\B\\*.*", "C:\\B\\GONE", 0, "GONE       ", 0, 0},
      {"C:\\B\\*.*", "C:\\B\\x1", 0x20, "X1         ", 5, 1},
  };
  for (const auto& k : cases) {
    // Once with the directory listed and stepped through as the walk does, once right after.
    for (int listed = 1; listed >= 0; --listed) {
      if (listed == 1)
        for (auto n = c.dos->search_first(k.listed, mask_files); !n.empty();)
          n = c.dos->search_next();
      const auto probe = c.dos->probe_attributes(k.path);
      EXPECT_EQ(probe.attribute, k.probed) << k.path;
      EXPECT_EQ(probe.status, k.probed == 0 ? ProbeStatus::file_not_found : ProbeStatus::found)
          << k.path;
      // The probe's own area holds its name's compare form and its match's attribute.
      if (probe.status == ProbeStatus::found) {
        const auto& own = c.dos->get_transfer_area().bytes;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&own[1]), 11), k.key) << k.path;
        EXPECT_EQ(own[21], k.probed) << k.path;
      }
      auto name = c.dos->search_first(k.path, mask_files);
      const auto& area = c.dos->get_transfer_area().bytes;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[1]), 11), k.key) << k.path;
      std::uint32_t size = name.empty() ? 0 : area[26] | area[27] << 8;
      std::uint32_t matches = 0;
      for (; !name.empty(); name = c.dos->search_next()) ++matches;
      EXPECT_EQ(size, k.size) << k.path;
      EXPECT_EQ(matches, k.matches) << k.path;
    }
  }
}

// A search right after a probe: by the probe's own text (which takes over the probe's parse and
// look-up), by another name in the same directory, by the same name in another directory or in
// other letters, by a path through "..", and after a probe of a hidden entry that the file search
// passes over. Each search yields what its own text names, and the calls after it still do.
TEST(DosLookup, SearchRightAfterAProbeFindsWhatItsTextNames) {
  auto v = std::make_unique<MemoryVolume>();
  v->entry("", DirectoryEntry{"HID", 0x22, 0, 0, 44, ""});
  v->directory("A").file("A\\X1", 1).file("A\\X2", 2);
  v->directory("B").file("B\\X1", 5).file("B\\X3", 4, 0x21);
  Drive c(std::move(v));
  struct Step {
    const char* probe;      // the path probed first
    const char* search;     // the path searched for next
    std::uint8_t probed;    // the probe's attribute; 0: not found
    const char* key;        // bytes 1 to 11 of the search's area
    std::uint32_t size;     // its first match's size; 0: none
    std::uint32_t matches;  // how many it yields
    std::uint8_t found;     // byte 21 of the search's area, its match's attribute; 0: none
  };
  const Step steps[] = {
      {"C:\\A\\X1", "C:\\A\\X1", 0x20, "X1         ", 1, 1, 0x20},
      {"C:\\A\\X2", "C:\\A\\X2", 0x20, "X2         ", 2, 1, 0x20},
      {"C:\\A\\X2", "C:\\B\\X1", 0x20, "X1         ", 5, 1, 0x20},
      {"C:\\A\\X1", "C:\\A\\X2", 0x20, "X2         ", 2, 1, 0x20},
      {"C:\\A\\X1", "C:\\B\\X1", 0x20, "X1         ", 5, 1, 0x20},
      {"C:\\B\\X1", "C:\\A\\X1", 0x20, "X1         ", 1, 1, 0x20},
      {"C:\\A\\X2", "c:\\a\\x2", 0x20, "X2         ", 2, 1, 0x20},
      {"C:\\A\\..\\B\\X3", "C:\\A\\..\\B\\X3", 0x21, "X3         ", 4, 1, 0x21},
      {"C:\\A\\..\\B\\X3", "C:\\B\\X1", 0x21, "X1         ", 5, 1, 0x20},
      {"C:\\HID", "C:\\HID", 0x22, "HID        ", 0, 0, 0},
      {"C:\\HID", "C:\\A\\X1", 0x22, "X1         ", 1, 1, 0x20},
      {"C:\\B\\X3", "C:\\B\\X3\\", 0x21, "???????????", 0, 0, 0},
      {"C:\\B\\X3", "C:\\B\\X3", 0x21, "X3         ", 4, 1, 0x21},
  };
  // Once with the directories listed first as the walk lists them, so that the probes find
  // their names by the listing's guesses, and once with the guesses left from the last step.
  for (int listed = 1; listed >= 0; --listed) {
    for (const auto& k : steps) {
      if (listed == 1) {
        all_names(*c.dos, "C:\\A\\*.*", mask_files);
        all_names(*c.dos, "C:\\B\\*.*", mask_files);
      }
      const auto probe = c.dos->probe_attributes(k.probe);
      EXPECT_EQ(probe.attribute, k.probed) << k.probe;
      auto name = c.dos->search_first(k.search, mask_files);
      const auto& area = c.dos->get_transfer_area().bytes;
      EXPECT_EQ(area[0], drive_c) << k.search;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[1]), 11), k.key) << k.search;
      EXPECT_EQ(area[12], 0) << k.search;  // the file search's mask, 32 AND 1Eh
      EXPECT_EQ(area[21], k.found) << k.probe << " " << k.search;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[30])), name) << k.search;
      const std::uint32_t size = name.empty() ? 0 : area[26] | area[27] << 8;
      std::uint32_t matches = 0;
      for (; !name.empty(); name = c.dos->search_next()) ++matches;
      EXPECT_EQ(size, k.size) << k.probe << " " << k.search;
      EXPECT_EQ(matches, k.matches) << k.probe << " " << k.search;
    }
  }
}

// A volume that leaves every directory's time, date and read-only bit unread, as a host drive
// may: listed with its byte less the read-only bit, and read, when asked for, from what the test
// gives each directory by its locator (none: gone since it was listed).
class DirectoriesLeftUnread : public MemoryVolume {
 public:
  std::optional<PackedListing> list_packed(std::string_view locator) override {
    auto packed = MemoryVolume::list_packed(locator);
    if (!packed) return packed;
    for (std::size_t i = 0; i < packed->size(); ++i)
      if (((*packed)[i].attribute & attribute_bits::directory) != 0)
        packed->mark_unread_directory(i, 0x1234);
    return packed;
  }
  std::optional<UnreadDirectoryDetails> read_unread_directory(std::string_view locator,
                                                              std::uint8_t listed,
                                                              std::uint16_t key) override {
    asked.emplace_back(locator);
    EXPECT_EQ(key, 0x1234) << locator;
    const auto found = details.find(std::string(locator));
    if (found == details.end()) return std::nullopt;
    EXPECT_EQ(listed, found->second.attribute & ~attribute_bits::read_only) << locator;
    return found->second;
  }
  std::map<std::string, UnreadDirectoryDetails> details;  // what each directory holds now
  std::vector<std::string> asked;                         // the locators asked for, in order
};

// The walk asks only whether a match is a directory, which reads nothing more; every caller that
// sees a directory's whole byte, time or date (the area after a search of every name, of one
// name, stepped to; the probe; the byte asked for whole) has it read first, once, by the
// directory's own locator, also below the root where the listing keeps its locators cut; one
// gone since shows its byte as listed, its time and date 0.
TEST(DosUnreadDirectories, AreReadBeforeAnyCallerSeesTheirTimeOrWholeByte) {
  auto owned = std::make_unique<DirectoriesLeftUnread>();
  DirectoriesLeftUnread& v = *owned;
  v.unique_compare_forms = true;
  v.directory("DIR").directory("DIR\\LOCKED", 0x10).directory("DIR\\GONE", 0x12);
  v.file("DIR\\FILE.TXT", 5).directory("OPEN", 0x10);
  v.details["DIR"] = {0x10, 0x6000, 0x2A21};
  v.details["DIR\\LOCKED"] = {0x11, 0x6001, 0x2A22};
  v.details["OPEN"] = {0x10, 0x6002, 0x2A23};
  Drive c(std::move(owned));
  DosServices& dos = *c.dos;
  const auto area = [&] { return dos.get_transfer_area().bytes; };
  const auto time_of = [](const auto& bytes) { return bytes[22] | bytes[23] << 8; };
  const auto date_of = [](const auto& bytes) { return bytes[24] | bytes[25] << 8; };

  // The walk's way through the root and DIR: nothing is asked.
  for (const char* mask : {"C:\\*.*", "C:\\DIR\\*.*"})
    for (auto n = dos.search_first(mask, mask_directories); !n.empty(); n = dos.search_next())
      EXPECT_EQ(dos.transfer_attribute(attribute_bits::directory), n == "FILE.TXT" ? 0 : 0x10) << n;
  constexpr std::uint16_t mask_hidden_too = mask_directories | attribute_bits::hidden;
  dos.search_first_and_skip("C:\\DIR\\*.*", mask_hidden_too, 1);
  EXPECT_EQ(dos.transfer_attribute(attribute_bits::directory | attribute_bits::hidden), 0x12);
  EXPECT_TRUE(v.asked.empty());

  // Stepped to, its whole byte asked for: read once, by its whole locator.
  ASSERT_EQ(dos.search_first("C:\\DIR\\*.*", mask_hidden_too), "LOCKED");
  EXPECT_EQ(dos.transfer_attribute(), 0x11);
  EXPECT_EQ(dos.transfer_attribute(attribute_bits::read_only), 0x01);
  const auto locked = area();
  EXPECT_EQ(locked[21], 0x11);
  EXPECT_EQ(time_of(locked), 0x6001);
  EXPECT_EQ(date_of(locked), 0x2A22);
  EXPECT_EQ(v.asked, Names{"DIR\\LOCKED"});
  // Gone since it was listed: its byte as listed, no time or date.
  ASSERT_EQ(dos.search_next(), "GONE");
  const auto gone = area();
  EXPECT_EQ(gone[21], 0x12);
  EXPECT_EQ(time_of(gone), 0);
  EXPECT_EQ(date_of(gone), 0);
  // By its name, and by the probe, in the root.
  ASSERT_EQ(dos.search_first("C:\\OPEN", mask_directories), "OPEN");
  EXPECT_EQ(time_of(area()), 0x6002);
  EXPECT_EQ(date_of(area()), 0x2A23);
  const ProbeResult probed = dos.probe_attributes("C:\\DIR\\LOCKED");
  EXPECT_EQ(probed.status, ProbeStatus::found);
  EXPECT_EQ(probed.attribute, 0x11);
  const ProbeResult root_dir = dos.probe_attributes("C:\\DIR");
  EXPECT_EQ(root_dir.attribute, 0x10);
  EXPECT_EQ(time_of(area()), 0x6000);
  // (DIR was listed anew after the search in the root, and LOCKED with it.)
  EXPECT_EQ(v.asked, (Names{"DIR\\LOCKED", "DIR\\GONE", "OPEN", "DIR\\LOCKED", "DIR"}));
  // A file beside them is as it was listed.
  ASSERT_EQ(dos.search_first("C:\\DIR\\FILE.TXT", mask_files), "FILE.TXT");
  EXPECT_EQ(dos.transfer_size(), 5u);
  EXPECT_EQ(v.asked.size(), 5u);
}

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
  EXPECT_EQ(dos.is_drive_remote(4), 0x1000);
  EXPECT_EQ(dos.is_drive_remote(6), 0);
}

}  // namespace
}  // namespace vaultless
