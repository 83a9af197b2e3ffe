// A host directory served through the DOS services, as the program sees it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/common/little_endian.h"
#include "platform/drive_map/drive_setting.h"
#include "support/directory_chain.h"
#include "support/dos_search.h"
#include "support/host_tree.h"
#include "support/required_programs.h"
#include "support/shell.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

TEST(HostDrive, ServesDosSearchesAndProbes) {
  TempDir d;
  write_file(d / "Long File Name.txt", "1234567");
  write_file(d / "readme.txt", "12");
  fs::create_directory(d / "docs");
  write_file(d / "docs" / "a.doc", "1");
  set_dosattrib(d / "readme.txt", "0x21");
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  const Names files = all_names(dos, "C:\\*.*", 32);
  EXPECT_EQ(files, (Names{"LONGFI~1.TXT", "README.TXT"}));
  ASSERT_EQ(dos.search_first("C:\\LONGFI~1.TXT", 32), "LONGFI~1.TXT");
  const auto& area = dos.get_transfer_area().bytes;
  EXPECT_EQ(area[TransferArea::attribute_offset], 0x20);
  EXPECT_EQ(area[TransferArea::size_offset], 7);
  EXPECT_EQ(dos.probe_attributes("C:\\README.TXT").attribute, 0x21);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS\\A.DOC").attribute, 0x20);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS").attribute, 0x10);
  EXPECT_EQ(dos.is_drive_remote(3) & 0x1000, 0);
  EXPECT_NE(dos.get_disk_free_space(3).ax, 0xFFFF);
}

// What a DOS search must report of one file: its attribute as stored, and its size, time and
// date as stat(1) shows them, packed as DOS packs them.
struct Record {
  std::uint8_t attribute = 0;  // byte 21
  std::uint16_t time = 0;      // bytes 22 and 23
  std::uint16_t date = 0;      // bytes 24 and 25
  std::uint32_t size = 0;      // bytes 26 to 29
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  char text[64];
  std::snprintf(text, sizeof text, "attribute %02Xh time %04Xh date %04Xh size %u",
                unsigned{r.attribute}, unsigned{r.time}, unsigned{r.date}, r.size);
  return out << text;
}

Record record_in(const TransferArea& area) {
  const auto& b = area.bytes;
  Record r;
  r.attribute = b[TransferArea::attribute_offset];
  r.time = static_cast<std::uint16_t>(b[22] | b[23] << 8);
  r.date = static_cast<std::uint16_t>(b[24] | b[25] << 8);
  r.size = static_cast<std::uint32_t>(b[26] | b[27] << 8 | b[28] << 16) |
           static_cast<std::uint32_t>(b[29]) << 24;
  return r;
}

// The size, time and date of a file as stat(1) gives them: the size in bytes, FFFFFFFFh from 4 GiB
// on; the local time of the last write, held within 1980-01-01 00:00:00 and 2107-12-31 23:59:58,
// its seconds halved; the date as (year - 1980) << 9 | month << 5 | day.
Record stat_record(const fs::path& file, std::uint8_t attribute) {
  const std::string out = shell_checked("stat -c '%s %y' '" + file.string() + "'");
  unsigned long long size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "%llu %d-%d-%d %d:%d:%d", &size, &year, &month, &day, &hour,
                        &minute, &second),
            7)
      << out;
  if (year < 1980) year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (year > 2107) year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 59;
  Record r;
  r.attribute = attribute;
  r.size = size >= (1ull << 32) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  r.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
  r.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  return r;
}

// One file of the table below: how its DOS attributes are stored, and what it must show.
struct StoredCase {
  const char* name;        // a Linux name; a dot name goes in a directory of its own
  std::string value;       // user.DOSATTRIB as stored; "-": none stored
  bool owner_may_write;    // the owner's write bit
  std::uint64_t size;      // bytes (sparse)
  const char* written;     // the time of its last write, as touch -d takes it
  std::uint8_t attribute;  // the attribute byte a search must give
};

std::string nul_ended(std::string_view text) {
  std::string value(text);
  value.push_back('\0');
  return value;
}

// Every stored form the host drive reads, on files of odd sizes and known times: the text form
// of each kind of byte (20h exactly, bits besides archive, a directory or volume-label bit that a
// file does not take), Samba's own text with its NUL, the binary forms, values that hold nothing
// (too short, no number, empty, longer than Samba reads), none, dot names and read-only files.
std::vector<StoredCase> stored_cases() {
  const std::string blanks_to_256(256 - 3, ' ');
  return {
      {"a20.txt", "0x20", true, 1, "1994-07-27 13:45:31", 0x20},
      {"a21.txt", "0x21", true, 3, "2000-02-29 23:59:59", 0x21},
      {"a00.txt", "0x0", true, 511, "1980-01-01 00:00:00", 0x00},
      {"a22.txt", "0x22", true, 513, "2024-12-24 05:15:02", 0x22},
      {"a30.txt", "0x30", true, 4095, "2010-06-15 12:00:01", 0x20},
      {"a10.txt", "0x10", true, 4097, "1999-12-31 23:59:58", 0x00},
      {"a28.txt", "0x28", true, 65537, "2038-01-19 03:14:08", 0x20},
      {"a26.txt", "0x26", true, 7, "2003-03-03 03:03:03", 0x26},
      {"a24.txt", "0x24", true, 9, "2004-04-04 04:04:04", 0x24},
      {"a01.txt", "0x1", true, 11, "2005-05-05 05:05:05", 0x01},
      {"a02.txt", "0x2", true, 13, "2006-06-06 06:06:06", 0x02},
      {"samba20.txt", nul_ended("0x20"), true, 15, "2007-07-07 07:07:07", 0x20},
      {"samba21.txt", nul_ended("0x21"), true, 17, "2008-08-08 08:08:08", 0x21},
      {"v3.txt", ndr_blob("", 3, 0x1, 0x20), true, 19, "2009-09-09 09:09:09", 0x20},
      {"v4.txt", ndr_blob("0x20", 4, 0x1, 0x00), true, 21, "2011-11-11 11:11:11", 0x00},
      {"v5.txt", ndr_blob("0x0", 5, 0x0, 0x21), true, 23, "2012-12-12 12:12:12", 0x21},
      {"cut.txt", ndr_blob("0x0", 4, 0x1, 0x00).substr(0, 12), true, 25, "2013-01-13 13:13:13",
       0x20},
      {"cutro.txt", ndr_blob("0x0", 4, 0x1, 0x00).substr(0, 12), false, 27, "2014-02-14 14:14:14",
       0x21},
      {"hello.txt", "hello", true, 29, "2015-03-15 15:15:15", 0x20},
      {"empty.txt", "", true, 0, "2016-04-16 16:16:16", 0x20},
      {"at256.txt", "0x0" + blanks_to_256, true, 31, "2017-05-17 17:17:17", 0x00},
      {"over256.txt", "0x0" + blanks_to_256 + " ", true, 33, "2018-06-18 18:18:18", 0x20},
      {"none.txt", "-", true, 35, "2019-07-19 19:19:19", 0x20},
      {"none0.txt", "-", true, 0, "2020-08-20 20:20:20", 0x20},
      {"nonero.txt", "-", false, 37, "2021-09-21 21:21:21", 0x21},
      {"ro20.txt", "0x20", false, 39, "2022-10-22 22:22:22", 0x20},
      {"ro00.txt", "0x0", false, 41, "2023-11-23 23:23:23", 0x00},
      {"huge00.dat", "0x0", true, 5ull << 30, "2001-01-01 01:01:01", 0x00},
      {"huge.dat", "-", true, 5ull << 30, "2002-02-02 02:02:02", 0x20},
      {"old.txt", "0x0", true, 43, "1975-05-05 10:10:10", 0x00},
      {"late.txt", "0x0", true, 45, "2150-01-01 10:10:10", 0x00},
      {".d20", "0x20", true, 47, "1996-06-06 16:16:16", 0x22},
      {".d00", "0x0", true, 49, "1997-07-07 17:17:17", 0x02},
      {".dnone", "-", true, 51, "1998-08-08 18:18:18", 0x22},
      {".dnonero", "-", false, 53, "1995-05-05 15:15:15", 0x23},
  };
}

// The file of a case made under `directory`; where it is, and the DOS path of the directory
// that holds it (a dot name in a directory of its own, named after its place in the table).
struct MadeCase {
  fs::path file;        // the file
  std::string dos_dir;  // "C:\DIR" or "C:" for the drive's root
};

MadeCase make_case(const fs::path& directory, const std::string& dos_directory, const StoredCase& c,
                   std::size_t place) {
  MadeCase made;
  fs::path in = directory;
  made.dos_dir = dos_directory;
  if (c.name[0] == '.') {
    const std::string own = "dot" + std::to_string(place);
    in = directory / own;
    fs::create_directory(in);
    for (char& ch : made.dos_dir += "\\" + own) ch = static_cast<char>(std::toupper(ch));
  }
  made.file = in / c.name;
  write_file(made.file);
  fs::resize_file(made.file, c.size);
  if (c.value != "-") set_dosattrib(made.file, c.value);
  if (!c.owner_may_write)
    fs::permissions(made.file, fs::perms::owner_write, fs::perm_options::remove);
  shell_checked("touch -m -d '" + std::string(c.written) + "' '" + made.file.string() + "'");
  return made;
}

// The 8.3 name of a case's file: the name in capitals, or for a dot name what the one search of
// every entry in its own directory yields.
std::string dos_name_of(DosServices& dos, const MadeCase& made, const StoredCase& c) {
  if (c.name[0] != '.') {
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
    return name;
  }
  std::string name(dos.search_first(made.dos_dir + "\\*.*", 0x37));
  EXPECT_FALSE(name.empty()) << c.name;
  EXPECT_EQ(dos.search_next(), "") << c.name;
  return name;
}

// Every stored form gives, through every way a DOS program can reach a file's record, the
// attribute it stores and the size, time and date that stat(1) shows: a search by full path,
// with the whole record read or its size alone; a probe and then a search by path, as the walk
// counts a file; a wildcard search of the directory, each match's record or size read, and
// restarted and stepped to each match. The same files stand in the root and in subdirectories
// that the read-ahead reads while the searches are answered, on each processor count.
TEST(HostDrive, EachStoredFormGivesItsRecordThroughEverySearch) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  const auto cases = stored_cases();
  struct Expected {
    MadeCase made;
    Record record;
    const StoredCase* stored = nullptr;
  };
  std::vector<Expected> expected;
  const std::vector<std::string> places = {"", "sub1", "sub2", "sub2/deeper", "sub3"};
  for (const std::string& place : places) {
    const fs::path directory = place.empty() ? d.path : d / place;
    fs::create_directories(directory);
    std::string dos_dir = "C:";
    for (const char ch : place) dos_dir += ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    if (!place.empty()) dos_dir = "C:\\" + dos_dir.substr(2);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      Expected e;
      e.stored = &cases[k];
      ASSERT_NO_FATAL_FAILURE(e.made = make_case(directory, dos_dir, cases[k], k));
      e.record = stat_record(e.made.file, cases[k].attribute);
      expected.push_back(e);
    }
  }
  for (const int round : {0, 1}) {
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    // The names first, so that the dot names' own searches are not what the checks below follow.
    std::vector<std::string> paths;
    for (const Expected& e : expected)
      paths.push_back(e.made.dos_dir + "\\" + dos_name_of(dos, e.made, *e.stored));
    for (std::size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(paths[k] + " round " + std::to_string(round));
      const Record& want = expected[k].record;
      const bool plain = (want.attribute & 0x06) == 0;  // what a search with mask 0 finds
      if (round == 0) {
        // By full path, the whole record.
        ASSERT_FALSE(dos.search_first(paths[k], 0x37).empty());
        EXPECT_EQ(record_in(dos.get_transfer_area()), want);
        // The size and attribute alone, then the whole record of the same search.
        ASSERT_FALSE(dos.search_first(paths[k], 0x37).empty());
        EXPECT_EQ(dos.transfer_size(), want.size);
        EXPECT_EQ(dos.transfer_attribute(), want.attribute);
        EXPECT_EQ(record_in(dos.get_transfer_area()), want);
      } else {
        // As the walk counts a file: the probe, then a search of plain files by its path.
        const ProbeResult probe = dos.probe_attributes(paths[k]);
        EXPECT_EQ(probe.status, ProbeStatus::found);
        EXPECT_EQ(probe.attribute, want.attribute);
        EXPECT_EQ(!dos.search_first(paths[k], 32).empty(), plain);
        if (plain) {
          EXPECT_EQ(dos.transfer_size(), want.size);
          EXPECT_EQ(record_in(dos.get_transfer_area()), want);
        }
      }
    }
    // Each directory by wildcard: "*.*" and "*.TXT", every match's record; its sizes alone; a
    // restarted search stepped to each match.
    std::map<std::string, std::map<std::string, Record>> by_directory;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::string& path = paths[k];
      const std::size_t slash = path.rfind('\\');
      by_directory[path.substr(0, slash)][path.substr(slash + 1)] = expected[k].record;
    }
    for (const auto& [directory, records] : by_directory) {
      SCOPED_TRACE(directory + " round " + std::to_string(round));
      for (const char* pattern : {"\\*.*", "\\*.TXT"}) {
        std::size_t seen = 0;
        const std::string mask = directory + pattern;
        for (auto n = dos.search_first(mask, 0x37); !n.empty(); n = dos.search_next()) {
          const std::string name(n);
          if ((dos.transfer_attribute() & 0x10) != 0) continue;
          const auto found = records.find(name);
          ASSERT_NE(found, records.end()) << name;
          ++seen;
          if (round == 0)
            EXPECT_EQ(record_in(dos.get_transfer_area()), found->second) << name;
          else
            EXPECT_EQ(dos.transfer_size(), found->second.size) << name;
        }
        std::size_t wanted = 0;
        for (const auto& [name, record] : records)
          wanted += std::string_view(pattern) == "\\*.*" || name.ends_with(".TXT");
        EXPECT_EQ(seen, wanted) << pattern;
      }
      const Names order = all_names(dos, directory + "\\*.*", 0x37);
      for (std::size_t step = 0; step < order.size(); ++step) {
        dos.search_first_and_skip(directory + "\\*.*", 0x37, static_cast<std::int32_t>(step));
        const auto found = records.find(order[step]);
        if (found == records.end()) continue;  // a subdirectory
        EXPECT_EQ(record_in(dos.get_transfer_area()), found->second) << order[step];
      }
    }
  }
}

// One directory of the table below: how its DOS attributes are stored, and what its record must
// show. Its byte: the stored read-only, hidden, system and archive bits and the directory bit
// (a volume label's bit and a stored directory bit stand for nothing of their own); where nothing
// is stored, the directory bit and read-only where the owner may not write; hidden for a dot name.
struct DirectoryCase {
  const char* name;        // its Linux name: an 8.3 name in small letters, or a dot name
  std::string value;       // user.DOSATTRIB as stored; "-": none stored
  bool owner_may_write;    // the owner's write bit
  const char* written;     // the time of its last write, as touch -d takes it
  std::uint8_t attribute;  // the attribute byte a search must give
};

std::vector<DirectoryCase> directory_cases() {
  const std::string cut = ndr_blob("0x0", 4, 0x1, 0x12).substr(0, 12);
  return {
      {"d10", "0x10", true, "1994-07-27 13:45:31", 0x10},
      {"d00", "0x0", true, "2000-02-29 23:59:59", 0x10},
      {"d20", "0x20", true, "1980-01-01 00:00:00", 0x30},
      {"d30", "0x30", true, "2024-12-24 05:15:02", 0x30},
      {"d01", "0x1", true, "2010-06-15 12:00:01", 0x11},
      {"d11", "0x11", true, "1999-12-31 23:59:58", 0x11},
      {"d02", "0x2", true, "2038-01-19 03:14:08", 0x12},
      {"d12", "0x12", true, "2003-03-03 03:03:03", 0x12},
      {"d04", "0x4", true, "2004-04-04 04:04:04", 0x14},
      {"d14", "0x14", true, "2005-05-05 05:05:05", 0x14},
      {"d16", "0x16", true, "2006-06-06 06:06:06", 0x16},
      {"d08", "0x8", true, "2007-07-07 07:07:07", 0x10},
      {"d18", "0x18", true, "2008-08-08 08:08:08", 0x10},
      {"d27", "0x27", true, "2009-09-09 09:09:09", 0x37},
      {"d3f", "0x3f", true, "2011-11-11 11:11:11", 0x37},
      {"samba12", nul_ended("0x12"), true, "2012-12-12 12:12:12", 0x12},
      {"samba10", nul_ended("0x10"), false, "2013-01-13 13:13:13", 0x10},
      {"v3", ndr_blob("", 3, 0x1, 0x11), true, "2014-02-14 14:14:14", 0x11},
      {"v4", ndr_blob("0x10", 4, 0x1, 0x12), true, "2015-03-15 15:15:15", 0x12},
      {"v5", ndr_blob("0x0", 5, 0x0, 0x14), true, "2016-04-16 16:16:16", 0x14},
      {"cut", cut, true, "2017-05-17 17:17:17", 0x10},
      {"cutro", cut, false, "2018-06-18 18:18:18", 0x11},
      {"hello", "hello", true, "2019-07-19 19:19:19", 0x10},
      {"empty", "", true, "2020-08-20 20:20:20", 0x10},
      {"none", "-", true, "2021-09-21 21:21:21", 0x10},
      {"nonero", "-", false, "2022-10-22 22:22:22", 0x11},
      {"ro00", "0x0", false, "2023-11-23 23:23:23", 0x10},
      {"ro10", "0x10", false, "2001-01-01 01:01:01", 0x10},
      {"ro12", "0x12", false, "2002-02-02 02:02:02", 0x12},
      {"old", "0x10", true, "1975-05-05 10:10:10", 0x10},
      {"late", "-", true, "2150-01-01 10:10:10", 0x10},
      {".d10", "0x10", true, "1996-06-06 16:16:16", 0x12},
      {".d30", "0x30", true, "1997-07-07 17:17:17", 0x32},
      {".dnone", "-", true, "1998-08-08 18:18:18", 0x12},
      {".dnonero", "-", false, "1995-05-05 15:15:15", 0x13},
  };
}

// A directory of the table made under `directory` with a file and a subdirectory of its own
// (a dot name in a directory of its own, as for files), its time set last; where it is, its DOS
// path (found by the one search of its own directory for a dot name) and its record by stat(1).
struct MadeDirectory {
  std::string dos_path;  // "C:\...\NAME"; empty until named
  fs::path path;         // the directory
  Record record;         // what a search must give of it
};

MadeDirectory make_directory_case(const fs::path& directory, const std::string& dos_directory,
                                  const DirectoryCase& c, std::size_t place) {
  MadeDirectory made;
  fs::path in = directory;
  std::string dos_in = dos_directory;
  if (c.name[0] == '.') {
    const std::string own = "dot" + std::to_string(place);
    in = directory / own;
    fs::create_directory(in);
    for (char& ch : dos_in += "\\" + own) ch = static_cast<char>(std::toupper(ch));
  }
  made.path = in / c.name;
  fs::create_directory(made.path);
  write_file(made.path / "f.txt", "12345");
  fs::create_directory(made.path / "in");
  if (c.value != "-") set_dosattrib(made.path, c.value);
  if (!c.owner_may_write)
    fs::permissions(made.path, fs::perms::owner_write, fs::perm_options::remove);
  shell_checked("touch -m -d '" + std::string(c.written) + "' '" + made.path.string() + "'");
  made.record = stat_record(made.path, c.attribute);
  made.record.size = 0;  // a directory entry holds no size
  if (c.name[0] != '.') {
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
    made.dos_path = dos_in + "\\" + name;
  } else {
    made.dos_path = dos_in + "\\";  // completed by name_dot_directories
  }
  return made;
}

// Every directory of the table, in the root and in directories below it that the read-ahead
// reads while the searches are answered.
std::vector<MadeDirectory> make_directory_cases(const fs::path& root) {
  std::vector<MadeDirectory> made;
  const auto cases = directory_cases();
  for (const std::string place : {"", "sub1", "sub2/deeper"}) {
    const fs::path directory = place.empty() ? root : root / place;
    fs::create_directories(directory);
    std::string dos_dir = "C:";
    for (const char ch : place) dos_dir += ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    if (!place.empty()) dos_dir = "C:\\" + dos_dir.substr(2);
    for (std::size_t k = 0; k < cases.size(); ++k)
      made.push_back(make_directory_case(directory, dos_dir, cases[k], k));
  }
  return made;
}

// Whether DOS's search with `mask` finds an entry of `attribute`: hidden, system and directory
// entries only when the mask holds all of their bits (the mask's 1Eh bits alone count).
bool found_with(std::uint8_t attribute, std::uint16_t mask) {
  return (attribute & 0x16 & ~(mask & 0x1E)) == 0;
}

// Every way a DOS program reaches a directory's record gives its byte and stat(1)'s time and date
// (size 0): a search by its full path with each mask, the probe, each wildcard search of its
// directory with each mask, and a wildcard search restarted and stepped to it as the walk does;
// its one file found below it and, for those a search with mask 16 finds, its subdirectory.
// Returns what differed, "" when nothing did (so that it also runs in a child process).
std::string check_directory_records(const fs::path& root, std::vector<MadeDirectory> made) {
  std::ostringstream failed;
  const auto cases = directory_cases();
  for (const int round : {0, 1}) {
    DriveMap map;
    std::string error;
    map[3] = open_host_directory(root.string(), false, error);
    if (!map[3]) return "cannot open the drive: " + error;
    DosServices dos(std::move(map));
    for (std::size_t k = 0; k < made.size(); ++k) {
      MadeDirectory& m = made[k];
      if (!m.dos_path.ends_with('\\')) continue;
      // A dot name: the one directory its own directory holds, whatever alias it has.
      const std::string name(dos.search_first(m.dos_path + "*.*", 0x37));
      if (name.empty() || !dos.search_next().empty()) failed << m.path << ": its alias\n";
      m.dos_path += name;
    }
    const auto record_here = [&](const std::string& what, const Record& want) {
      const Record got = record_in(dos.get_transfer_area());
      if (!(got == want)) failed << what << ": " << got << ", not " << want << "\n";
    };
    for (const MadeDirectory& m : made) {
      const std::string& path = m.dos_path;
      const Record& want = m.record;
      if (round == 0) {
        // By full path with each mask: found as its bits allow, the whole record, or its byte
        // first and then the whole record.
        for (const std::uint16_t mask : {0x37, 0x16, 0x12, 0x14, 0x10, 0x20, 0x00, 0x06}) {
          const bool want_found = found_with(want.attribute, mask);
          const bool found = !dos.search_first(path, mask).empty();
          if (found != want_found)
            failed << path << " mask " << mask << ": found " << found << "\n";
          else if (found)
            record_here(path + " mask " + std::to_string(mask), want);
        }
        if (!dos.search_first(path, 0x37).empty()) {
          if (dos.transfer_attribute() != want.attribute) failed << path << ": its byte alone\n";
          if (dos.transfer_size() != 0) failed << path << ": its size alone\n";
          record_here(path + " after its byte", want);
        }
      } else {
        const ProbeResult probe = dos.probe_attributes(path);
        if (probe.status != ProbeStatus::found || probe.attribute != want.attribute)
          failed << path << ": probed " << int{probe.attribute} << "\n";
        record_here(path + " probed", want);
      }
      // What lies below it: its file and its subdirectory.
      if (dos.search_first(path + "\\*.*", 32) != "F.TXT" || dos.transfer_size() != 5)
        failed << path << ": its file\n";
      bool in = false;
      for (auto n = dos.search_first(path + "\\*.*", 16); !n.empty(); n = dos.search_next())
        in = in || (n == "IN" && dos.transfer_attribute() == 0x10);
      if (!in) failed << path << ": its subdirectory\n";
    }
    // Each directory that holds cases, by wildcard with each mask: the cases its bits let
    // through, each with its record (round 0) or its byte (round 1); then restarted and stepped
    // to each match with mask 16, as the walk goes back to where it stood.
    std::map<std::string, std::map<std::string, Record>> by_directory;
    for (const MadeDirectory& m : made) {
      const std::size_t slash = m.dos_path.rfind('\\');
      by_directory[m.dos_path.substr(0, slash)][m.dos_path.substr(slash + 1)] = m.record;
    }
    for (const auto& [directory, records] : by_directory) {
      const std::string mask_text = directory + "\\*.*";
      for (const std::uint16_t mask : {0x37, 0x16, 0x12, 0x14, 0x10, 0x20}) {
        std::set<std::string> seen, wanted;
        for (const auto& [name, record] : records)
          if (found_with(record.attribute, mask)) wanted.insert(name);
        for (auto n = dos.search_first(mask_text, mask); !n.empty(); n = dos.search_next()) {
          const std::string name(n);
          const auto found = records.find(name);
          if (found == records.end()) continue;  // a directory of the test's own, or a dot's
          seen.insert(name);
          if (round == 0)
            record_here(directory + "\\" + name + " by wildcard " + std::to_string(mask),
                        found->second);
          else if (dos.transfer_attribute() != found->second.attribute)
            failed << directory << "\\" << name << " by wildcard: its byte\n";
        }
        if (seen != wanted) failed << mask_text << " mask " << mask << ": other matches\n";
      }
      const Names order = all_names(dos, mask_text, 16);
      for (std::size_t step = 0; step < order.size(); ++step) {
        dos.search_first_and_skip(mask_text, 16, static_cast<std::int32_t>(step));
        const auto found = records.find(order[step]);
        if (found == records.end()) continue;
        record_here(directory + "\\" + order[step] + " at step " + std::to_string(step),
                    found->second);
      }
    }
  }
  return failed.str();
}

// Every stored form on a directory gives, through every search, the byte it stores and the time
// and date that stat(1) shows; hidden and system directories are found only by the masks that
// ask for them.
TEST(HostDrive, EachStoredFormOfADirectoryGivesItsRecordThroughEverySearch) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  std::vector<MadeDirectory> made;
  ASSERT_NO_THROW(made = make_directory_cases(d.path));
  EXPECT_EQ(check_directory_records(d.path, made), "");
}

// Directories with long names, found by their aliases, in the root and a level down: each gives
// its byte (read-only from its mode where nothing is stored), its time and date through every
// search, and holds its own file and subdirectory.
TEST(HostDrive, ADirectoryWithALongNameGivesItsRecordByItsAlias) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  struct Named {
    const char* name;        // its Linux name
    const char* alias;       // its 8.3 name by the long-name rule
    const char* stored;      // user.DOSATTRIB; "-": none
    bool owner_may_write;    // the owner's write bit
    std::uint8_t attribute;  // what a search must give
  };
  const Named named[] = {
      {"My Documents", "MYDOCU~1", "-", false, 0x11},
      {"My Pictures", "MYPICT~1", "-", true, 0x10},
      {"Program Files", "PROGRA~1", "0x11", true, 0x11},
      {"a.b.c", "AB~1.C", "0x10", false, 0x10},
      {"Long Folder Name 1", "LONGFO~1", "-", false, 0x11},
      {"Long Folder Name 2", "LONGFO~2", "0x30", true, 0x30},
      {"Long Folder Name 3", "LONGFO~3", "0x12", true, 0x12},
  };
  TempDir d;
  std::vector<MadeDirectory> made;
  for (const std::string place : {"", "sub"}) {
    for (std::size_t k = 0; k < std::size(named); ++k) {
      const Named& n = named[k];
      MadeDirectory m;
      m.path = (place.empty() ? d.path : d / place) / n.name;
      fs::create_directories(m.path / "in");
      write_file(m.path / "f.txt", "12345");
      if (std::string_view(n.stored) != "-") set_dosattrib(m.path, n.stored);
      if (!n.owner_may_write)
        fs::permissions(m.path, fs::perms::owner_write, fs::perm_options::remove);
      shell_checked("touch -m -d '201" + std::to_string(k) + "-02-03 04:05:06' '" +
                    m.path.string() + "'");
      m.record = stat_record(m.path, n.attribute);
      m.record.size = 0;
      m.dos_path = std::string(place.empty() ? "C:\\" : "C:\\SUB\\") + n.alias;
      made.push_back(m);
    }
  }
  EXPECT_EQ(check_directory_records(d.path, made), "");
}

// The same where the drive's root holds a mount below it (a tmpfs), where the drive's root is a
// mount itself (a bind of the tree), and on a drive named by a link to the tree: each directory
// gives the same record, and the mount point is an empty directory, walked into but holding
// nothing of what lies under it or in the file system mounted there. As root, in a mount
// namespace of the test's own.
TEST(HostDrive, EachStoredFormOfADirectoryGivesItsRecordWithMountsUnderOrAtTheRoot) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  const fs::path tree = d / "tree";
  std::vector<MadeDirectory> made;
  ASSERT_NO_THROW(made = make_directory_cases(tree));
  fs::create_directories(tree / "sub1" / "mnt");
  write_file(tree / "sub1" / "mnt" / "under.txt", "1");
  fs::create_directories(d / "bound");
  in_mount_namespace([&]() -> std::string {
    if (mount("tmpfs", (tree / "sub1" / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      return "skip: needs root: cannot mount a tmpfs";
    write_file(tree / "sub1" / "mnt" / "in-tmpfs.txt", "22");
    std::string failed = check_directory_records(tree, made);
    DriveMap map;
    std::string error;
    map[3] = open_host_directory(tree.string(), false, error);
    if (!map[3]) return error;
    DosServices dos(std::move(map));
    if (dos.search_first("C:\\SUB1\\MNT", 16).empty() || dos.transfer_attribute() != 0x10)
      failed += "the mount point is not a plain directory\n";
    if (!dos.search_first("C:\\SUB1\\MNT\\*.*", 0x37).empty())
      failed +=
          "the mount point holds " + std::string(dos.search_first("C:\\SUB1\\MNT\\*.*", 0x37));
    if (mount(tree.c_str(), (d / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return failed + "cannot bind the tree";
    failed += check_directory_records(d / "bound", made);
    return failed;
  });
  fs::create_directory_symlink(tree, d / "link");
  EXPECT_EQ(check_directory_records(d / "link", made), "");
}

// The same on a drive whose root is a tmpfs (which keeps user.DOSATTRIB), and on a ramfs, which
// keeps no extended attributes: there each directory's byte comes from its mode and dot name. As
// root, in a mount namespace of the test's own.
TEST(HostDrive, EachDirectoryGivesItsRecordOnTmpfsAndRamfs) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  fs::create_directories(d / "tmpfs");
  fs::create_directories(d / "ramfs");
  in_mount_namespace([&]() -> std::string {
    if (mount("none", (d / "tmpfs").c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("none", (d / "ramfs").c_str(), "ramfs", 0, nullptr) != 0)
      return "skip: needs root: cannot mount a tmpfs and a ramfs";
    if (setxattr((d / "tmpfs").c_str(), "user.probe", "1", 1, 0) != 0)
      return "skip: this tmpfs keeps no user.DOSATTRIB";
    std::string failed;
    try {
      failed += check_directory_records(d / "tmpfs", make_directory_cases(d / "tmpfs"));
    } catch (const std::exception& e) {
      return std::string("tmpfs: ") + e.what();
    }
    // ramfs: the byte from the mode and the dot name alone.
    const fs::path root = d / "ramfs";
    struct Plain {
      const char* name;        // a directory of the root
      bool owner_may_write;    // the owner's write bit
      std::uint8_t attribute;  // what a search must give
    };
    const Plain plain[] = {
        {"rw", true, 0x10}, {"ro", false, 0x11}, {".dot", true, 0x12}, {".dotro", false, 0x13}};
    std::vector<MadeDirectory> made;
    for (std::size_t k = 0; k < std::size(plain); ++k) {
      const Plain& p = plain[k];
      MadeDirectory m;
      const std::string own = "p" + std::to_string(k);
      fs::create_directories(root / own / p.name / "in");
      write_file(root / own / p.name / "f.txt", "12345");
      m.path = root / own / p.name;
      if (!p.owner_may_write)
        fs::permissions(m.path, fs::perms::owner_write, fs::perm_options::remove);
      try {
        shell_checked("touch -m -d '200" + std::to_string(k) + "-05-06 07:08:10' '" +
                      m.path.string() + "'");
      } catch (const std::exception& e) {
        return e.what();
      }
      m.record = stat_record(m.path, p.attribute);
      m.record.size = 0;
      m.dos_path = "C:\\P" + std::to_string(k) + "\\";
      if (p.name[0] != '.') {
        std::string upper = p.name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
        m.dos_path += upper;
      }
      made.push_back(m);
    }
    failed += check_directory_records(root, made);
    return failed;
  });
}

// A directory bound under the drive, whatever its source stores and whatever its mode, is an
// empty directory whose byte comes from the mode of what is bound there (its stored byte is not
// read across the mount) and whose time is that of what is bound there, at the root and one and
// two levels down; the file beside one is as it is. So also on a drive where nothing was mounted
// at its first listing, for directories bound after it, when the root is listed again. As root,
// in a mount namespace of the test's own.
TEST(HostDrive, ADirectoryBoundUnderTheDriveIsAnEmptyDirectoryOfItsMode) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  const fs::path root = d / "drive";
  const fs::path root2 = d / "drive2";  // where the late ones are bound
  struct Bound {
    const char* target;      // under its drive's root
    const char* stored;      // what the source stores; "-": nothing
    bool owner_may_write;    // the source's owner's write bit
    std::uint8_t attribute;  // the byte a search must give
    bool late;               // bound after the drive's first listing
  };
  const Bound binds[] = {
      {"b0", "0x12", true, 0x10, false},  {"s/deep/b1", "0x0", false, 0x11, false},
      {"s/b2", "-", false, 0x11, false},  {"lb3", "0x14", true, 0x10, true},
      {"lb4", "0x21", false, 0x11, true}, {"lb5", "-", true, 0x10, true},
  };
  std::vector<Record> want;
  for (std::size_t k = 0; k < std::size(binds); ++k) {
    const Bound& b = binds[k];
    const fs::path source = d / ("source" + std::to_string(k));
    fs::create_directories(source / "inner");
    write_file(source / "f.txt", "123");
    const fs::path target = (b.late ? root2 : root) / b.target;
    fs::create_directories(target);
    write_file(target / "under.txt", "4567");  // what the bind covers
    set_dosattrib(target, "0x10");
    if (std::string_view(b.stored) != "-") set_dosattrib(source, b.stored);
    if (!b.owner_may_write)
      fs::permissions(source, fs::perms::owner_write, fs::perm_options::remove);
    shell_checked("touch -m -d '200" + std::to_string(k) + "-03-04 05:06:08' '" + source.string() +
                  "'");
    want.push_back(stat_record(source, b.attribute));
    want.back().size = 0;
  }
  write_file(root / "s" / "deep" / "g.txt", "89");
  in_mount_namespace([&]() -> std::string {
    const auto bind = [&](std::size_t k) {
      const fs::path target = (binds[k].late ? root2 : root) / binds[k].target;
      return mount((d / ("source" + std::to_string(k))).c_str(), target.c_str(), nullptr, MS_BIND,
                   nullptr) == 0;
    };
    for (std::size_t k = 0; k < std::size(binds); ++k)
      if (!binds[k].late && !bind(k)) return "skip: needs root: cannot bind a directory";
    DriveMap map;
    std::string error;
    map[3] = open_host_directory(root.string(), false, error);
    if (!map[3]) return error;
    DosServices dos(std::move(map));
    auto volume = open_host_directory(root2.string(), false, error);
    if (!volume) return error;
    std::string failed;
    if (!volume->list("")) return "the root lists nothing";
    for (std::size_t k = 0; k < std::size(binds); ++k)
      if (binds[k].late && !bind(k)) return "cannot bind " + std::to_string(k);
    for (std::size_t k = 0; k < std::size(binds); ++k) {
      if (binds[k].late) continue;
      std::string path = std::string("C:\\") + binds[k].target;
      for (char& ch : path) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
      const ProbeResult probe = dos.probe_attributes(path);
      if (probe.status != ProbeStatus::found || probe.attribute != binds[k].attribute)
        failed += path + ": probed " + std::to_string(probe.attribute) + "\n";
      if (dos.search_first(path, 0x37).empty())
        failed += path + ": not found\n";
      else if (!(record_in(dos.get_transfer_area()) == want[k]))
        failed += path + ": " + testing::PrintToString(record_in(dos.get_transfer_area())) +
                  ", not " + testing::PrintToString(want[k]) + "\n";
      for (const std::uint16_t mask : {0x37, 0x10, 0x20})
        if (const auto n = dos.search_first(path + "\\*.*", mask); !n.empty())
          failed += path + " holds " + std::string(n) + "\n";
    }
    if (dos.search_first("C:\\S\\DEEP\\*.*", 32) != "G.TXT") failed += "the file beside one\n";
    // The volume that listed its root before the late binds, listing it again.
    const auto listed = volume->list("");
    if (!listed) return failed + "the root listed again";
    for (std::size_t k = 0; k < std::size(binds); ++k) {
      if (!binds[k].late) continue;
      std::string name = binds[k].target;
      for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
      const DirectoryEntry* entry = find(*listed, name);
      if (entry == nullptr) {
        failed += name + " is not listed again\n";
        continue;
      }
      if (entry->attribute != binds[k].attribute || entry->time != want[k].time ||
          entry->date != want[k].date)
        failed += name + " listed again: " + std::to_string(entry->attribute) + "\n";
      const auto below = volume->list(entry->locator);
      if (!below || !below->empty()) failed += name + " listed again holds something\n";
    }
    return failed;
  });
}

// A directory of 4,000 files and 120 subdirectories below the drive's root (more entries than a
// listing packs in one block, and a listing whose locators are cut to what follows its own):
// each subdirectory of each stored form and mode gives its byte and stat(1)'s time and date,
// stepped to by a wildcard search and by its full path, and lists its own one file; the
// volume's own listing of DirectoryEntry gives the same.
TEST(HostDrive, ALargeDirectoryGivesEachSubdirectoryItsOwnRecord) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  TempDir d;
  const fs::path big = d / "big";
  fs::create_directories(big);
  for (std::size_t i = 0; i < 4000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04zu.txt", i);
    write_file(big / name);
    if (i % 2 == 0) set_dosattrib(big / name, "0x0");
  }
  const auto cases = directory_cases();
  std::vector<std::string> names;
  std::string touches;
  for (std::size_t k = 0; k < 120; ++k) {
    const DirectoryCase& c = cases[k % cases.size()];
    if (c.name[0] == '.') continue;  // dot names have aliases: the small table has them
    char name[16];
    std::snprintf(name, sizeof name, "s%04zu", k);
    const fs::path sub = big / name;
    fs::create_directory(sub);
    write_file(sub / "g.txt", std::string(k % 50, 'x'));
    if (c.value != "-") set_dosattrib(sub, c.value);
    if (!c.owner_may_write) fs::permissions(sub, fs::perms::owner_write, fs::perm_options::remove);
    touches += "touch -m -d '" + std::string(c.written) + "' '" + sub.string() + "' && ";
    names.push_back(name);
  }
  shell_checked(touches + "true");
  std::map<std::string, Record> want;  // by 8.3 name
  for (std::size_t j = 0; j < names.size(); ++j) {
    const std::size_t k = static_cast<std::size_t>(std::stoul(names[j].substr(1)));
    Record r = stat_record(big / names[j], cases[k % cases.size()].attribute);
    r.size = 0;
    std::string upper = names[j];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    want[upper] = r;
  }
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  std::size_t seen = 0;
  for (auto n = dos.search_first("C:\\BIG\\*.*", 0x37); !n.empty(); n = dos.search_next()) {
    const auto found = want.find(std::string(n));
    if (found == want.end()) continue;
    ++seen;
    EXPECT_EQ(record_in(dos.get_transfer_area()), found->second) << n;
  }
  EXPECT_EQ(seen, want.size());
  for (const auto& [name, record] : want) {
    ASSERT_EQ(dos.search_first("C:\\BIG\\" + name, 0x37), name);
    EXPECT_EQ(record_in(dos.get_transfer_area()), record) << name;
    const std::size_t k = static_cast<std::size_t>(std::stoul(name.substr(1)));
    ASSERT_EQ(dos.search_first("C:\\BIG\\" + name + "\\*.*", 32), "G.TXT") << name;
    EXPECT_EQ(dos.transfer_size(), k % 50) << name;
  }
  auto volume = open_volume(d.path);
  const auto listed = volume->list("big");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 4000 + want.size());
  for (const auto& [name, record] : want) {
    const DirectoryEntry* entry = find(*listed, name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ((Record{entry->attribute, entry->time, entry->date, entry->size}), record) << name;
    const auto below = volume->list(entry->locator);
    ASSERT_TRUE(below) << name;
    EXPECT_EQ(names_of(*below), Names{"G.TXT"}) << name;
  }
}

// A directory that changes after a search of its parent began and before its record is read
// gives the record it had when listed or the one it has now, its own and never another entry's:
// removed, renamed, replaced by a file, a link or a pipe, its write bit cleared, its stored byte
// changed or removed, its time changed. Its record is read stepping on through the search that
// began before, by its full path, and by the walk's search restarted and stepped to it.
TEST(HostDrive, ADirectoryChangedAfterItsParentWasListedGivesItsOwnRecord) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  struct Change {
    const char* name;     // a directory made with "0x10" stored but where "-" says none
    const char* stored;   // its user.DOSATTRIB
    std::uint8_t listed;  // its byte when listed
    const char* how;      // what is done to it after the listing
    std::uint8_t now;     // its byte after the change, where it is still there
  };
  const Change changes[] = {
      {"b-gone", "0x10", 0x10, "remove", 0},     {"c-ren", "0x10", 0x10, "rename", 0},
      {"d-file", "0x10", 0x10, "file", 0x00},    {"e-link", "0x10", 0x10, "link", 0},
      {"f-pipe", "0x10", 0x10, "pipe", 0},       {"g-ro", "-", 0x10, "read-only", 0x11},
      {"h-hid", "0x10", 0x10, "hide", 0x12},     {"i-sys", "0x12", 0x12, "plain", 0x10},
      {"j-none", "0x11", 0x11, "unstore", 0x10}, {"k-touch", "0x10", 0x10, "touch", 0x10},
      {"l-same", "-", 0x10, "none", 0x10},       {"m-rw", "-", 0x11, "writable", 0x10},
  };
  for (const int read_after : {0, 1, 2}) {  // stepping on, by path, restarted and stepped to
    SCOPED_TRACE("read " + std::to_string(read_after));
    TempDir d;
    fs::create_directory(d / "a-first");
    std::map<std::string, std::vector<Record>> allowed;
    for (const Change& c : changes) {
      const fs::path directory = d / c.name;
      fs::create_directory(directory);
      write_file(directory / "f.txt", "1");
      if (std::string_view(c.stored) != "-") set_dosattrib(directory, c.stored);
      if (c.listed & 0x01 && std::string_view(c.stored) == "-")
        fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
      shell_checked("touch -m -d '2001-02-03 04:05:06' '" + directory.string() + "'");
      Record listed = stat_record(directory, c.listed);
      listed.size = 0;
      std::string name = c.name;
      for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
      allowed[name] = {listed};
    }
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    // The search begins: its first match, then the walk's listing of every directory.
    ASSERT_EQ(dos.search_first("C:\\*.*", 0x37), "A-FIRST");
    for (const Change& c : changes) {
      const fs::path directory = d / c.name;
      const std::string how = c.how;
      std::string name = c.name;
      for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
      std::vector<Record>& may = allowed[name];
      if (how == "remove" || how == "rename" || how == "file" || how == "link" || how == "pipe") {
        if (how == "rename")
          fs::rename(directory, d / "z-new");
        else
          fs::remove_all(directory);
        if (how == "file") {
          write_file(directory, "12345");
          set_dosattrib(directory, "0x0");
        }
        if (how == "link") fs::create_directory_symlink("a-first", directory);
        if (how == "pipe") {
          ASSERT_EQ(mkfifo(directory.c_str(), 0644), 0);
        }
        // Nothing of it left to read: its byte as listed, no time, no date; or the file now.
        Record gone = may.front();
        gone.time = gone.date = 0;
        may.push_back(gone);
        if (how == "file") may.push_back(stat_record(directory, c.now));
        continue;
      }
      if (how == "read-only")
        fs::permissions(directory, fs::perms::owner_write, fs::perm_options::remove);
      if (how == "writable")
        fs::permissions(directory, fs::perms::owner_write, fs::perm_options::add);
      if (how == "hide") set_dosattrib(directory, "0x12");
      if (how == "plain") set_dosattrib(directory, "0x10");
      if (how == "unstore") {
        ASSERT_EQ(removexattr(directory.c_str(), "user.DOSATTRIB"), 0);
      }
      if (how == "touch")
        shell_checked("touch -m -d '2011-12-13 14:15:16' '" + directory.string() + "'");
      Record now = stat_record(directory, c.now);
      now.size = 0;
      may.push_back(now);
    }
    const auto one_of = [&](const std::string& name, const Record& got) {
      const auto may = allowed.find(name);
      if (may == allowed.end()) return name == "A-FIRST" || name == "Z-NEW";
      for (const Record& r : may->second)
        if (got == r) return true;
      return false;
    };
    std::size_t read = 0;
    if (read_after == 0) {
      for (auto n = dos.search_next(); !n.empty(); n = dos.search_next()) {
        const std::string name(n);
        const Record got = record_in(dos.get_transfer_area());
        EXPECT_TRUE(one_of(name, got)) << name << ": " << got;
        EXPECT_EQ(dos.transfer_attribute(), got.attribute) << name;
        read += allowed.contains(name);
      }
      EXPECT_EQ(read, std::size(changes));  // the search began before: it holds them all
    } else if (read_after == 1) {
      for (const auto& [name, may] : allowed) {
        if (dos.search_first("C:\\" + name, 0x37).empty()) continue;  // gone
        const Record got = record_in(dos.get_transfer_area());
        EXPECT_TRUE(one_of(name, got)) << name << ": " << got;
      }
    } else {
      const Names order = all_names(dos, "C:\\*.*", 16);
      for (std::size_t step = 0; step < order.size(); ++step) {
        dos.search_first_and_skip("C:\\*.*", 16, static_cast<std::int32_t>(step));
        const Record got = record_in(dos.get_transfer_area());
        EXPECT_TRUE(one_of(order[step], got)) << order[step] << ": " << got;
        EXPECT_EQ((got.attribute & 0x06), 0) << order[step];  // mask 16 lets none such through
      }
    }
  }
}

// A btrfs subvolume below the drive's root is a file system of its own that no mount table
// shows: like a mount point, it is an empty directory whose byte comes from its mode, whatever it
// stores, at the root and a level down, and the files beside it are as they are. The drive is a
// directory inside the mounted btrfs image, so that nothing is mounted at or below its root. As
// root, in a mount namespace of the test's own.
TEST(HostDrive, ASubvolumeBelowTheDriveIsLeftOutAsAMountPointIs) {
  require_program("mkfs.btrfs", "btrfs-progs");
  require_program("btrfs", "btrfs-progs");
  require_program("mount", "mount");
  require_program("setfattr", "attr");
  TempDir d;
  const fs::path image = d / "btrfs.img";
  write_file(image);
  fs::resize_file(image, 128u << 20);
  shell_checked("mkfs.btrfs -q '" + image.string() + "' 2>&1");
  fs::create_directories(d / "mnt");
  in_mount_namespace([&]() -> std::string {
    const fs::path mnt = d / "mnt";
    if (std::system(("mount -o loop '" + image.string() + "' '" + mnt.string() + "' 2>/dev/null")
                        .c_str()) != 0)
      return "skip: cannot mount a btrfs image";
    const fs::path root = mnt / "drive";
    fs::create_directories(root / "s");
    const std::string subvolumes = "btrfs subvolume create '" + (root / "sv").string() +
                                   "' >/dev/null && btrfs subvolume create '" +
                                   (root / "s" / "sv2").string() + "' >/dev/null";
    if (std::system(subvolumes.c_str()) != 0) return "cannot make the subvolumes";
    for (const fs::path& sub : {root / "sv", root / "s" / "sv2"}) {
      write_file(sub / "f.txt", "123");
      fs::create_directory(sub / "inner");
      if (setxattr(sub.c_str(), "user.DOSATTRIB", "0x12", 4, 0) != 0) return "setxattr";
    }
    fs::permissions(root / "s" / "sv2", fs::perms::owner_write, fs::perm_options::remove);
    write_file(root / "a.txt", "1");
    write_file(root / "s" / "b.txt", "22");
    if (setxattr((root / "a.txt").c_str(), "user.DOSATTRIB", "0x0", 3, 0) != 0) return "setxattr";
    DriveMap map;
    std::string error;
    map[3] = open_host_directory(root.string(), false, error);
    if (!map[3]) return error;
    DosServices dos(std::move(map));
    std::string failed;
    for (const auto& [path, attribute] :
         {std::pair{"C:\\SV", std::uint8_t{0x10}}, std::pair{"C:\\S\\SV2", std::uint8_t{0x11}}}) {
      const ProbeResult probe = dos.probe_attributes(path);
      if (probe.status != ProbeStatus::found || probe.attribute != attribute)
        failed += std::string(path) + ": probed " + std::to_string(probe.attribute) + "\n";
      for (const std::uint16_t mask : {0x37, 0x10, 0x20})
        if (const auto n = dos.search_first(std::string(path) + "\\*.*", mask); !n.empty())
          failed += std::string(path) + " holds " + std::string(n) + "\n";
    }
    if (dos.search_first("C:\\A.TXT", 0x37).empty() || dos.transfer_size() != 1)
      failed += "A.TXT\n";
    if (dos.search_first("C:\\S\\*.*", 32) != "B.TXT" || dos.transfer_size() != 2)
      failed += "S\\B.TXT\n";
    return failed;
  });
}

// A file that changes after its directory was listed and before its record is read gives the
// record it had when listed or the one it has now, its own and never another file's, whatever
// else came or went in its directory: grown, cut, rewritten at another time, removed, made a
// directory, a link or a pipe, its attribute changed; with a new name sorting before them all,
// and new names that a listing made afresh would give a long name's alias to.
TEST(HostDrive, AFileChangedAfterItsDirectoryWasListedGivesItsOwnRecord) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  require_program("touch", "coreutils");
  struct Change {
    const char* name;    // the file, made with 0x0 stored (or none: "-") and its own size
    const char* stored;  // its user.DOSATTRIB
    std::uint64_t size;  // its size when listed
    const char* how;     // what is done to it after the listing
  };
  const Change changes[] = {
      {"b-grown.txt", "0x0", 101, "grow"},
      {"c-cut.txt", "0x0", 10003, "cut"},
      {"d-touch.txt", "0x0", 105, "touch"},
      {"e-gone.txt", "0x0", 107, "remove"},
      {"f-dir.txt", "0x0", 109, "directory"},
      {"g-link.txt", "0x0", 111, "link"},
      {"h-pipe.txt", "0x0", 113, "pipe"},
      {"i-now20.txt", "0x0", 115, "archive"},
      {"j-none.txt", "-", 117, "grow"},
      {"k-same.txt", "0x0", 119, "none"},
      {"l-hidden.txt", "0x22", 121, "grow"},
      {"m-after.txt", "0x0", 123, "none"},
      {"Long File Name 2.txt", "0x0", 125, "none"},
      {"Long File Name 3.txt", "0x0", 127, "remove"},
  };
  // The 8.3 name a listing gives each: the long names take the first tails in their order.
  const auto upper = [](std::string name) {
    if (name == "Long File Name 2.txt") return std::string("LONGFI~1.TXT");
    if (name == "Long File Name 3.txt") return std::string("LONGFI~2.TXT");
    for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
    return name;
  };
  for (const int read_after : {0, 1, 2}) {  // the record read by path, by "*.*", after a skip
    SCOPED_TRACE("read " + std::to_string(read_after));
    TempDir d;
    std::map<std::string, Record> before;
    for (const Change& c : changes) {
      const fs::path file = d / c.name;
      write_file(file);
      fs::resize_file(file, c.size);
      if (std::string_view(c.stored) != "-") set_dosattrib(file, c.stored);
      shell_checked("touch -m -d '2001-02-03 04:05:06' '" + file.string() + "'");
      const std::uint8_t attribute = std::string_view(c.stored) == "0x22" ? 0x22
                                     : std::string_view(c.stored) == "-"  ? 0x20
                                                                          : 0x00;
      before[upper(c.name)] = stat_record(file, attribute);
    }
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    const Names order = all_names(dos, "C:\\*.*", 0x37);
    ASSERT_EQ(order.size(), std::size(changes));
    // The changes, a name that sorts before them all, and names that would take a long name's
    // alias from it in a listing made afresh, or the alias of the long name removed: one that
    // sorts before them and the alias itself.
    std::map<std::string, std::vector<Record>> allowed;
    write_file(d / "a-new.txt", "new");
    write_file(d / "Long File Name 1.txt", "seven..");
    write_file(d / "LONGFI~1.TXT", "nine.....");
    for (const Change& c : changes) {
      const fs::path file = d / c.name;
      const std::string how = c.how;
      if (how == "grow") fs::resize_file(file, c.size + 1000);
      if (how == "cut") fs::resize_file(file, 3);
      if (how == "touch")
        shell_checked("touch -m -d '2011-12-13 14:15:16' '" + file.string() + "'");
      if (how == "remove" || how == "directory" || how == "link" || how == "pipe") fs::remove(file);
      if (how == "directory") fs::create_directory(file);
      if (how == "link") fs::create_symlink("m-after.txt", file);
      if (how == "pipe") {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      }
      if (how == "archive") set_dosattrib(file, "0x20");
      Record was = before[upper(c.name)];
      std::vector<Record> may = {was};
      if (how == "grow" || how == "cut" || how == "touch" || how == "archive") {
        Record now = stat_record(file, was.attribute);
        may.push_back(now);
      } else if (how != "none") {
        Record gone = was;  // nothing left to read: its size 0, or as listed
        gone.size = 0;
        may.push_back(gone);
        gone.time = gone.date = 0;
        may.push_back(gone);
      }
      allowed[upper(c.name)] = may;
    }
    for (std::size_t step = 0; step < order.size(); ++step) {
      const std::string& name = order[step];
      Record got;
      if (read_after == 0) {
        // The file may be gone: a search by path that finds nothing reads nothing.
        if (dos.search_first("C:\\" + name, 0x37).empty()) continue;
        got = record_in(dos.get_transfer_area());
      } else if (read_after == 1) {
        std::size_t k = 0;
        auto n = dos.search_first("C:\\*.*", 0x37);
        for (; k < step && !n.empty(); ++k) n = dos.search_next();
        if (n != name) continue;  // the listing read again holds other names
        got = record_in(dos.get_transfer_area());
      } else {
        if (step == 0) {
          // The first listing is still the one held: step through it, reading each record.
          std::size_t k = 0;
          for (auto n = dos.search_first("C:\\*.*", 0x37); !n.empty(); n = dos.search_next(), ++k) {
            const std::string at(n);
            const auto may = allowed.find(at);
            if (may == allowed.end()) continue;  // the new name, if the listing was read again
            const Record seen = record_in(dos.get_transfer_area());
            bool one_of = false;
            for (const Record& r : may->second) one_of = one_of || seen == r;
            EXPECT_TRUE(one_of) << at << ": " << seen;
          }
        }
        continue;
      }
      const auto may = allowed.find(name);
      ASSERT_NE(may, allowed.end()) << name;
      bool one_of = false;
      for (const Record& r : may->second) one_of = one_of || got == r;
      EXPECT_TRUE(one_of) << name << ": " << got << ", listed " << before[name];
    }
  }
}

// A record left unread in one directory while a probe lists another (a probe leaves a search
// alone, and a search that runs out keeps its last match's record) is read afterwards as the
// file's own: its size and time, not those of a name that came since and that a listing made
// afresh would give its alias to. By a search for the one name and by a wildcard search stepped
// past probes, the files holding attributes other than 20h.
TEST(HostDrive, ARecordReadAfterAProbeElsewhereIsItsFilesOwn) {
  require_program("setfattr", "attr");
  require_program("stat", "coreutils");
  for (const bool wildcard : {false, true}) {
    SCOPED_TRACE(wildcard ? "wildcard" : "one name");
    TempDir d;
    fs::create_directories(d / "sub" / "a");
    fs::create_directories(d / "sub" / "b");
    const fs::path long_file = d / "sub" / "a" / "Long File Name 2.txt";
    write_file(long_file, std::string(125, 'x'));
    set_dosattrib(long_file, "0x0");
    write_file(d / "sub" / "a" / "AA.TXT", std::string(127, 'z'));
    set_dosattrib(d / "sub" / "a" / "AA.TXT", "0x21");
    write_file(d / "sub" / "b" / "f.txt", "1");
    const Record long_record = stat_record(long_file, 0x00);
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    if (wildcard)
      ASSERT_EQ(dos.search_first("C:\\SUB\\A\\*.*", 0x37), "AA.TXT");
    else
      ASSERT_EQ(dos.search_first("C:\\SUB\\A\\LONGFI~1.TXT", 0x37), "LONGFI~1.TXT");
    EXPECT_EQ(dos.probe_attributes("C:\\SUB\\B\\F.TXT").status, ProbeStatus::found);
    write_file(d / "sub" / "a" / "Long File Name 1.txt", "seven..");
    write_file(d / "sub" / "a" / "LONGFI~1.TXT", "nine.....");
    if (wildcard) {
      ASSERT_EQ(dos.search_next(), "LONGFI~1.TXT");
      EXPECT_EQ(dos.probe_attributes("C:\\SUB\\B\\F.TXT").status, ProbeStatus::found);
    }
    EXPECT_EQ(dos.search_next(), "");
    EXPECT_EQ(dos.transfer_size(), long_record.size);
    EXPECT_EQ(record_in(dos.get_transfer_area()), long_record);
  }
}

// The size, date and time a search's transfer area holds.
struct AreaRecord {
  std::uint32_t size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  bool operator==(const AreaRecord&) const = default;
};

AreaRecord record_of(const DosServices& dos) {
  const auto& area = dos.get_transfer_area().bytes;
  return {read_le32(area.data() + TransferArea::size_offset),
          read_le16(area.data() + TransferArea::date_offset),
          read_le16(area.data() + TransferArea::time_offset)};
}

// File k of a drive: k + 2 bytes, last written on day k + 1 of March 2004 at k + 8 o'clock.
AreaRecord expected_record(std::size_t k) {
  const auto day = static_cast<std::uint16_t>(k + 1);
  return {static_cast<std::uint32_t>(k + 2),
          static_cast<std::uint16_t>((2004 - 1980) << 9 | 3 << 5 | day),
          static_cast<std::uint16_t>((k + 8) << 11)};
}

void make_file(const fs::path& path, std::size_t k, const char* stored) {
  write_file(path, std::string(k + 2, 'y'));
  if (stored != nullptr) set_dosattrib(path, stored);
  const int day = static_cast<int>(k) + 1;
  const timespec times[2] = {{0, UTIME_OMIT},
                             {local_time(2004, 3, day, static_cast<int>(k) + 8, 0, 0), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of each kind of stored byte, searched by its full path, by a wildcard and stepped to,
// and probed, gives its own size and time in the transfer area, whether or not its listing read
// them at first; in the root and in directories one and two levels below it.
TEST(HostDrive, EveryFileSearchedShowsItsOwnSizeAndTime) {
  const std::pair<const char*, const char*> files[] = {
      {"ZERO.TXT", "0x0"},  {"RO.TXT", "0x21"},    {"HIDDEN.TXT", "0x22"}, {"SYSTEM.TXT", "0x4"},
      {"ARCH.TXT", "0x20"}, {"NONE.TXT", nullptr}, {"RARCH.TXT", "0x1"},
  };
  TempDir d;
  fs::create_directories(d / "sub" / "deep");
  for (std::size_t k = 0; k < std::size(files); ++k) {
    std::string lower = files[k].first;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NO_FATAL_FAILURE(make_file(d / lower, k, files[k].second));
    ASSERT_NO_FATAL_FAILURE(make_file(d / "sub" / lower, k, files[k].second));
    ASSERT_NO_FATAL_FAILURE(make_file(d / "sub" / "deep" / lower, k, files[k].second));
  }
  for (const std::string directory : {"C:\\", "C:\\SUB\\", "C:\\SUB\\DEEP\\"}) {
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    // Stepped to by a wildcard, the directory listed first.
    std::size_t seen = 0;
    for (auto n = dos.search_first(directory + "*.TXT", 0x37); !n.empty(); n = dos.search_next()) {
      std::size_t k = 0;
      while (k < std::size(files) && n != files[k].first) ++k;
      ASSERT_LT(k, std::size(files)) << n;
      EXPECT_EQ(record_of(dos), expected_record(k)) << directory << n;
      ++seen;
    }
    EXPECT_EQ(seen, std::size(files));
    // By its full path, then probed (the probe's own area), in a fresh run each time for the
    // first of them.
    for (std::size_t k = 0; k < std::size(files); ++k) {
      const std::string path = directory + files[k].first;
      ASSERT_EQ(dos.search_first(path, 0x37), files[k].first) << path;
      EXPECT_EQ(dos.transfer_size(), expected_record(k).size) << path;
      EXPECT_EQ(record_of(dos), expected_record(k)) << path;
      EXPECT_EQ(dos.probe_attributes(path).status, ProbeStatus::found) << path;
      EXPECT_EQ(record_of(dos), expected_record(k)) << path;
    }
    // A search that steps on in a directory the DOS services have since left for another: the
    // second file in byte order of the Linux names, HIDDEN.TXT, is left unread by the listing.
    ASSERT_EQ(dos.search_first(directory + "*.TXT", 0x37), "ARCH.TXT");
    EXPECT_EQ(dos.probe_attributes("C:\\SUB\\ARCH.TXT").status, ProbeStatus::found);
    EXPECT_EQ(dos.probe_attributes("C:\\NONE.TXT").status, ProbeStatus::found);
    ASSERT_EQ(dos.search_next(), "HIDDEN.TXT");
    EXPECT_EQ(record_of(dos), expected_record(2)) << directory;
    DriveMap fresh;
    fresh[3] = open_volume(d.path);
    DosServices first(std::move(fresh));
    ASSERT_EQ(first.search_first(directory + "ZERO.TXT", 0x37), "ZERO.TXT");
    EXPECT_EQ(record_of(first), expected_record(0)) << directory;
  }
}

// One directory of the table below: how its DOS attributes are stored, and the byte it shows.
struct StoredDirectory {
  const char* name;        // its Linux name and 8.3 name alike
  const char* stored;      // user.DOSATTRIB as written; null: none
  bool read_only_mode;     // the owner may not write it
  std::uint8_t attribute;  // the byte DOS shows: the stored bits and the directory bit, or the
                           // directory bit and read-only where the owner may not write it
};
const StoredDirectory stored_directories[] = {
    {"PLAIN", nullptr, false, 0x10},   {"LOCKED", nullptr, true, 0x11},
    {"STORED", "0x10", false, 0x10},   {"STORERO", "0x11", false, 0x11},
    {"ROMODE", "0x10", true, 0x10},    {"NODIRBIT", "0x0", false, 0x10},
    {"HIDDEN", "0x12", false, 0x12},   {"SYSTEM", "0x4", false, 0x14},
    {"ARCHIVE", "0x30", false, 0x30},  {"GARBAGE", "garbage", false, 0x10},
    {"GARBRO", "garbage", true, 0x11}, {"TOOLONG", "", true, 0x11},  // 300 bytes stored
};

// Makes the cases in `at`, case k last written on day k + 1 of June 2005 at k + 7 o'clock and 3k
// seconds, and gives the record each must show, from stat(1).
std::map<std::string, Record> make_stored_directories(const fs::path& at) {
  std::map<std::string, Record> expected;
  for (std::size_t k = 0; k < std::size(stored_directories); ++k) {
    const StoredDirectory& c = stored_directories[k];
    const fs::path path = at / c.name;
    fs::create_directory(path);
    if (c.stored != nullptr)
      set_dosattrib(path, *c.stored != '\0' ? c.stored : std::string(300, '1'));
    const int day = static_cast<int>(k) + 1;
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {local_time(2005, 6, day, static_cast<int>(k) + 7, 0, 3 * static_cast<int>(k)), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    if (c.read_only_mode) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
    Record r = stat_record(path, c.attribute);
    r.size = 0;  // a directory's entry holds none
    expected[c.name] = r;
  }
  return expected;
}

// A directory of each stored form, in the root and one and two levels down, shows its own byte,
// time and date wherever a caller sees its record: stepped to by a search of every name, by its
// full path, probed (the probe's byte and area), and with the walk's question of its directory
// bit asked first; in a fresh run each time for the first of them.
TEST(HostDrive, EveryDirectorySearchedShowsItsOwnByteAndTime) {
  TempDir d;
  fs::create_directories(d / "sub" / "deep");
  std::map<std::string, std::map<std::string, Record>> expected;
  for (const std::string at : {"", "SUB\\", "SUB\\DEEP\\"}) {
    std::string linux_at = at;
    for (char& ch : linux_at) ch = ch == '\\' ? '/' : static_cast<char>(std::tolower(ch));
    expected[at] = make_stored_directories(d / linux_at);
  }
  constexpr std::uint16_t every = 0x16;  // hidden, system and directories
  for (const std::string at : {"", "SUB\\", "SUB\\DEEP\\"}) {
    const std::string directory = "C:\\" + at;
    const auto& records = expected[at];
    for (const bool walk_first : {false, true}) {
      DriveMap map;
      map[3] = open_volume(d.path);
      DosServices dos(std::move(map));
      std::size_t seen = 0;
      for (auto n = dos.search_first(directory + "*.*", every); !n.empty(); n = dos.search_next()) {
        const auto found = records.find(std::string(n));
        if (found == records.end()) continue;  // SUB and DEEP themselves
        ++seen;
        if (walk_first) {
          EXPECT_EQ(dos.transfer_attribute(attribute_bits::directory), 0x10) << directory << n;
        }
        EXPECT_EQ(dos.transfer_attribute(), found->second.attribute) << directory << n;
        EXPECT_EQ(record_in(dos.get_transfer_area()), found->second) << directory << n;
      }
      EXPECT_EQ(seen, std::size(stored_directories)) << directory;
      for (const auto& [name, record] : records) {
        const std::string path = directory + name;
        ASSERT_EQ(dos.search_first(path, every), name) << path;
        if (walk_first) {
          EXPECT_EQ(dos.transfer_attribute(attribute_bits::directory), 0x10) << path;
        }
        EXPECT_EQ(record_in(dos.get_transfer_area()), record) << path;
        const ProbeResult probed = dos.probe_attributes(path);
        EXPECT_EQ(probed.status, ProbeStatus::found) << path;
        EXPECT_EQ(probed.attribute, record.attribute) << path;
        EXPECT_EQ(record_in(dos.get_transfer_area()), record) << path;
      }
    }
  }
  for (const std::string at : {"", "sub/", "sub/deep/"})
    for (const StoredDirectory& c : stored_directories)
      fs::permissions(d / at / c.name, fs::perms::owner_all);
}

// A directory changed after its parent was listed shows its byte, time and date as they are when
// its record is first read; one removed, or made a file, since shows the byte it was listed
// with and no time or date (0), as an entry that records none.
TEST(HostDrive, ADirectoryChangedAfterItsParentWasListedShowsWhatItIsNow) {
  TempDir d;
  for (const char* name : {"locks", "moves", "goes", "filed"}) fs::create_directory(d / name);
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  const Names listed = all_names(dos, "C:\\*.*", 0x16);
  ASSERT_EQ(listed, (std::vector<std::string>{"FILED", "GOES", "LOCKS", "MOVES"}));
  fs::permissions(d / "locks", fs::perms::owner_read | fs::perms::owner_exec);
  const timespec times[2] = {{0, UTIME_OMIT}, {local_time(2011, 11, 11, 11, 11, 10), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "moves").c_str(), times, 0), 0);
  fs::remove(d / "goes");
  fs::remove(d / "filed");
  write_file(d / "filed", "now a file");
  Record locks = stat_record(d / "locks", 0x11);
  locks.size = 0;
  Record moves = stat_record(d / "moves", 0x10);
  moves.size = 0;
  const Record nothing{0x10, 0, 0, 0};
  const std::pair<const char*, Record> cases[] = {
      {"FILED", nothing}, {"GOES", nothing}, {"LOCKS", locks}, {"MOVES", moves}};
  auto n = dos.search_first("C:\\*.*", 0x16);
  for (const auto& [name, record] : cases) {
    ASSERT_EQ(n, name);
    EXPECT_EQ(record_in(dos.get_transfer_area()), record) << name;
    n = dos.search_next();
  }
  fs::permissions(d / "locks", fs::perms::owner_all);
}

// A file that grows after its directory was listed shows its size and time as they are when its
// area is first read; one removed shows as empty, with no time and date (0).
TEST(HostDrive, AFileChangedOrRemovedAfterItsListingShowsWhatItIsNow) {
  TempDir d;
  ASSERT_NO_FATAL_FAILURE(make_file(d / "grows.txt", 0, "0x0"));
  ASSERT_NO_FATAL_FAILURE(make_file(d / "goes.txt", 1, "0x0"));
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  const Names listed = all_names(dos, "C:\\*.*", 0x37);
  ASSERT_EQ(listed, (Names{"GOES.TXT", "GROWS.TXT"}));
  fs::remove(d / "goes.txt");
  ASSERT_NO_FATAL_FAILURE(make_file(d / "grows.txt", 5, "0x0"));
  ASSERT_EQ(dos.search_first("C:\\GROWS.TXT", 0x37), "GROWS.TXT");
  EXPECT_EQ(record_of(dos), expected_record(5));
  ASSERT_EQ(dos.search_first("C:\\GOES.TXT", 0x37), "GOES.TXT");
  EXPECT_EQ(record_of(dos), (AreaRecord{0, 0, 0}));
}

// A directory large enough to be read in pieces on several workers, every file holding an
// attribute other than 20h, with subdirectories that the read-ahead reads meanwhile: each
// match's size, by a wildcard search and then by each file's path, is its own (its place in the
// names' order), as is its attribute.
TEST(HostDrive, ALargeDirectoryOfFilesNotToCountGivesEachItsOwnSize) {
  require_program("stat", "coreutils");
  TempDir d;
  constexpr std::size_t count = 1500;
  const auto numbered = [](const char* format, std::size_t i) {
    char text[16] = {};
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(i));
    return std::string(text);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path file = d / numbered("f%04u.txt", i);
    write_file(file);
    fs::resize_file(file, i);
    set_dosattrib(file, i % 3 == 0 ? "0x0" : i % 3 == 1 ? "0x21" : "0x22");
  }
  for (std::size_t k = 0; k < 8; ++k) {
    const fs::path sub = d / numbered("sub%u", k);
    fs::create_directory(sub);
    for (std::size_t i = 0; i < 40; ++i) {
      write_file(sub / numbered("g%04u.txt", i), std::string(i, 'x'));
      set_dosattrib(sub / numbered("g%04u.txt", i), "0x0");
    }
  }
  // The first file's whole record as stat(1) gives it.
  const Record first = stat_record(d / "f0000.txt", 0x00);
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  std::size_t i = 0;
  for (auto n = dos.search_first("C:\\*.*", 0x37); !n.empty(); n = dos.search_next()) {
    if ((dos.transfer_attribute() & 0x10) != 0) continue;
    ASSERT_EQ(n, numbered("F%04u.TXT", i));
    const std::uint8_t attribute = i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0x21 : 0x22;
    const Record got = record_in(dos.get_transfer_area());
    EXPECT_EQ(got.size, i) << n;
    EXPECT_EQ(got.attribute, attribute) << n;
    if (i == 0) {
      EXPECT_EQ(got, first);
    }
    ++i;
  }
  EXPECT_EQ(i, count);
  for (std::size_t k = 0; k < 8; ++k) {
    const std::string sub = numbered("C:\\SUB%u\\", k);
    for (std::size_t j = 0; j < 40; ++j) {
      ASSERT_FALSE(dos.search_first(sub + numbered("G%04u.TXT", j), 0x37).empty());
      EXPECT_EQ(dos.transfer_size(), j) << sub << j;
    }
    for (std::size_t step = 0; step < count; step += 97) {
      ASSERT_FALSE(dos.search_first(numbered("C:\\F%04u.TXT", step), 0x37).empty());
      EXPECT_EQ(dos.transfer_size(), step);
    }
  }
}

// Directories of 1,100 and 4,200 names (more than a listing sorts by comparing, and more than it
// packs in one block) are searched in the order that sort(1) gives their names byte by byte:
// names sharing their first 8, 16 or 24 bytes, names that start others, capitals and small
// letters, blanks and full stops, letters of code page 437 and bytes past it, 8.3 names shaped as
// aliases. Each file's size is its place in that order; a third of them store 0x0, so that their
// size is read when asked for. Each alias found by the wildcard search finds its own file again
// by its full path, and no two files share one.
TEST(HostDrive, ALargeDirectoryIsSearchedInTheOrderSortGivesItsNames) {
  require_program("sort", "coreutils");
  const std::string starts[] = {
      "",         "a", "Long File Name ", "shared16-bytes--", "shared16-bytes--and-eight",
      "LONGFI~1", "Z", "caf\xc3\xa9"};
  const std::string codes[] = {
      "a", "b", "Z",   "~", "0", "1", " ", ".", "\xc3\xa9", "\xc3\x9c", "\xe6\x97\xa5",
      "_", "-", ".txt"};
  for (const std::size_t count : {std::size_t{1100}, std::size_t{4200}}) {
    SCOPED_TRACE(std::to_string(count) + " names");
    TempDir d;
    std::set<std::string> made;
    std::uint32_t seed = 20261224;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    while (made.size() < count) {
      std::string name = starts[next() % std::size(starts)];
      const std::size_t more = next() % 12;
      for (std::size_t k = 0; k < more; ++k) name += codes[next() % std::size(codes)];
      if (name.empty() || name.size() > 60 || name == "." || name == "..") continue;
      if (name.find('\n') != std::string::npos) continue;
      made.insert(name);
    }
    std::string list;
    for (const std::string& name : made) list += name + '\n';
    write_file(d / "names.list", list);
    const std::string sorted = shell_checked("LC_ALL=C sort '" + (d / "names.list").string() + "'");
    fs::remove(d / "names.list");
    std::vector<std::string> order;
    std::istringstream lines(sorted);
    for (std::string line; std::getline(lines, line);) order.push_back(line);
    ASSERT_EQ(order.size(), count);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const fs::path file = d / order[k];
      write_file(file);
      fs::resize_file(file, k + 1);
      if (k % 3 == 0) set_dosattrib(file, "0x0");
    }
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    std::vector<std::string> aliases;
    for (auto n = dos.search_first("C:\\*.*", 0x37); !n.empty(); n = dos.search_next()) {
      ASSERT_LT(aliases.size(), count) << n;
      EXPECT_EQ(dos.transfer_size(), aliases.size() + 1) << n << " for " << order[aliases.size()];
      aliases.emplace_back(n);
    }
    ASSERT_EQ(aliases.size(), count);
    EXPECT_EQ(std::set<std::string>(aliases.begin(), aliases.end()).size(), count);
    for (std::size_t k = 0; k < count; k += 7) {
      ASSERT_EQ(dos.search_first("C:\\" + aliases[k], 0x37), aliases[k]) << order[k];
      EXPECT_EQ(dos.transfer_size(), k + 1) << aliases[k] << " for " << order[k];
    }
  }
}

// 10,050 names of one basis in one directory take its tails in the names' byte order, ~1 to
// ~10050, each tail eating into the primary name so that it ends by the eighth character:
// LONGFI~9, LONGF~10, LONG~100, LON~1000 (as mcopy stores the 1,000th), LO~10000. Each alias
// finds its own file, whose size is its place.
TEST(HostDrive, TenThousandNamesOfOneBasisTakeEveryTailInTurn) {
  constexpr std::size_t count = 10050;
  TempDir d;
  for (std::size_t k = 1; k <= count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "Long File Name %05zu.txt", k);
    const fs::path file = d / name;
    write_file(file);
    fs::resize_file(file, k);
    if (k % 2 == 0) set_dosattrib(file, "0x0");
  }
  const auto alias = [](std::size_t tail) {
    const std::string suffix = "~" + std::to_string(tail);
    return std::string("LONGFILE").substr(0, 8 - suffix.size()) + suffix + ".TXT";
  };
  DriveMap map;
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  std::size_t k = 0;
  for (auto n = dos.search_first("C:\\*.*", 0x37); !n.empty(); n = dos.search_next()) {
    ++k;
    ASSERT_EQ(n, alias(k));
    ASSERT_EQ(dos.transfer_size(), k) << n;
  }
  EXPECT_EQ(k, count);
  for (const std::size_t tail : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 10050}) {
    ASSERT_EQ(dos.search_first("C:\\" + alias(tail), 0x37), alias(tail));
    EXPECT_EQ(dos.transfer_size(), tail) << alias(tail);
  }
}

// A file system that keeps no extended attributes (ramfs): each file's attribute comes from its
// mode and dot name, and its size and time reach every search, in the root and below it.
TEST(HostDrive, AFileSystemWithoutExtendedAttributesGivesRecordsByMode) {
  TempDir d;
  fs::create_directories(d / "drive");
  in_mount_namespace([&]() -> std::string {
    const fs::path root = d / "drive";
    if (mount("none", root.c_str(), "ramfs", 0, nullptr) != 0) return "skip: cannot mount ramfs";
    struct File {
      const char* path;        // under the drive's root
      bool owner_may_write;    // the owner's write bit
      std::size_t size;        // bytes
      std::uint8_t attribute;  // what a search must give
      const char* dos;         // its DOS path; nullptr: below the dot directory
    };
    fs::create_directories(root / "sub");
    fs::create_directories(root / ".dot");
    const File files[] = {
        {"a.txt", true, 3, 0x20, "C:\\A.TXT"},
        {"b.txt", false, 5, 0x21, "C:\\B.TXT"},
        {"sub/c.txt", true, 7, 0x20, "C:\\SUB\\C.TXT"},
        {"sub/d.txt", false, 9, 0x21, "C:\\SUB\\D.TXT"},
        {".dot/e.txt", true, 11, 0x20, nullptr},
    };
    for (const File& f : files) {
      write_file(root / f.path, std::string(f.size, 'x'));
      if (!f.owner_may_write)
        fs::permissions(root / f.path, fs::perms::owner_write, fs::perm_options::remove);
      const timespec times[2] = {{0, UTIME_OMIT}, {local_time(2001, 2, 3, 4, 5, 6), 0}};
      if (utimensat(AT_FDCWD, (root / f.path).c_str(), times, 0) != 0) return "utimensat";
    }
    if (setxattr((root / "a.txt").c_str(), "user.DOSATTRIB", "0x0", 3, 0) == 0 || errno != ENOTSUP)
      return "skip: ramfs keeps extended attributes here";
    DriveMap map;
    std::string error;
    map[3] = open_host_directory(root.string(), false, error);
    if (!map[3]) return error;
    DosServices dos(std::move(map));
    const std::uint16_t time = (4 << 11) | (5 << 5) | 3;
    const std::uint16_t date = (21 << 9) | (2 << 5) | 3;
    for (int round = 0; round < 2; ++round) {
      for (const File& f : files) {
        if (f.dos == nullptr) continue;
        if (dos.search_first(f.dos, 0x37).empty()) return std::string("not found: ") + f.dos;
        const Record got = record_in(dos.get_transfer_area());
        const Record want{f.attribute, time, date, static_cast<std::uint32_t>(f.size)};
        if (!(got == want)) return std::string(f.dos) + ": " + testing::PrintToString(got);
        if (dos.search_first(f.dos, 0x37).empty() || dos.transfer_size() != f.size)
          return std::string("size alone: ") + f.dos;
      }
      std::size_t seen = 0;
      for (auto n = dos.search_first("C:\\SUB\\*.*", 0x37); !n.empty(); n = dos.search_next())
        seen += dos.transfer_size() == (n == "C.TXT" ? 7u : 9u) ? 1 : 0;
      if (seen != 2) return "SUB by wildcard";
      // The dot directory, hidden by its name, under whatever alias it has: its one file.
      std::string hidden;
      for (auto n = dos.search_first("C:\\*.*", 0x37); !n.empty(); n = dos.search_next())
        if (dos.transfer_attribute() == 0x12) hidden = n;
      if (hidden.empty()) return "no hidden directory";
      if (dos.search_first("C:\\" + hidden + "\\*.*", 0x37) != "E.TXT") return "its file";
      const Record want{0x20, time, date, 11};
      if (!(record_in(dos.get_transfer_area()) == want)) return "its file's record";
    }
    return "";
  });
}

// A chain of directories 8,000 deep, searched at its bottom and then at the root, on a thread of
// 256 KiB of stack (1 MiB under the sanitizers): the listings let go as the chain is cut back at
// once take no stack that grows with the depth (a listing that lets go of the one above it as
// it goes takes some hundred bytes a level: 800 KB here, and a tree may be far deeper than the
// walk can go).
TEST(HostDrive, ADeepChainLetGoAtOnceTakesNoStackForItsDepth) {
  constexpr int depth = 8000;
  TempDir d;
  int failed_at = -1;
  const int fd = make_directory_chain(d.path, depth, failed_at);
  ASSERT_GE(fd, 0) << "level " << failed_at;
  const int file = openat(fd, "f.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(fsetxattr(file, "user.DOSATTRIB", "0x0", 3, 0), 0);
  close(file);
  close(fd);
  in_child([&]() -> std::string {
    std::string report;
    const auto body = [&] {
      DriveMap map;
      std::string error;
      map[3] = open_host_directory(d.path.string(), false, error);
      if (!map[3]) {
        report = error;
        return;
      }
      DosServices dos(std::move(map));
      std::string path = "C:";
      for (int level = 0; level < depth; ++level) path += "\\D";
      if (dos.search_first(path + "\\F.TXT", 0x37) != "F.TXT") report = "the bottom";
      if (dos.search_first("C:\\D", 0x37) != "D") report = "the root";
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    pthread_attr_setstacksize(&attributes, 1 << 20);  // the sanitizers' frames are larger
#else
    pthread_attr_setstacksize(&attributes, 256 << 10);
#endif
    pthread_t thread;
    auto run = [](void* f) -> void* {
      (*static_cast<decltype(body)*>(f))();
      return nullptr;
    };
    if (pthread_create(&thread, &attributes, run,
                       const_cast<void*>(static_cast<const void*>(&body))) != 0)
      return "skip: no thread";
    pthread_join(thread, nullptr);
    return report;
  });
  // std::filesystem cannot remove what lies beyond a Linux path; rm goes down by descriptors.
  EXPECT_EQ(std::system(("rm -rf '" + d.path.string() + "/d'").c_str()), 0);
}

}  // namespace
}  // namespace vaultless
