// Host directories as DOS drives, over real temporary directories with real extended
// attributes, and the drive map.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cluster_counts.h"
#include "platform/dos_services.h"
#include "platform/host/dos_attributes.h"
#include "platform/host/dos_time.h"
#include "platform/host/drive_map.h"
#include "platform/host/drive_setting.h"
#include "platform/host/host_space.h"
#include "platform/host/host_volume.h"
#include "platform/host/mount_table.h"
#include "platform/host/short_names.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a modifiable string and
    // not a literal.
    std::string pattern = (fs::temp_directory_path() / "vaultless-host-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // Owner rights come back first, because a test may have changed them on the top directory and
  // removal needs them. The error_code overloads keep the destructor from throwing, also when a
  // test has already removed the directory itself.
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
  fs::path path;  // the directory
};

// Creates the file or replaces its contents. The stream is a temporary, so it is flushed and
// closed by the end of the statement and a volume listed afterwards sees the full size.
void write_file(const fs::path& path, std::string_view text = "") {
  std::ofstream(path, std::ios::binary) << text;
}

// The length is passed along, so blobs with NUL bytes inside are stored whole. Flags of 0 create
// the attribute or replace it. A failed ASSERT leaves this helper, not the test that called it.
void set_dosattrib(const fs::path& path, std::string_view blob) {
  ASSERT_EQ(lsetxattr(path.c_str(), "user.DOSATTRIB", blob.data(), blob.size(), 0), 0)
      << path << ": " << std::strerror(errno);
}

// ASSERT macros return nothing and so cannot stand in a function with a result; EXPECT reports the
// reason for a failed opening instead.
std::unique_ptr<Volume> open_volume(const fs::path& path, bool remote = false) {
  std::string error;
  auto volume = open_host_directory(path.string(), remote, error);
  EXPECT_TRUE(volume) << error;
  return volume;
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the names.
Names names_of(const std::vector<DirectoryEntry>& entries) {
  Names names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Compares with the alias exactly, capitals included. The pointer leads into the caller's vector
// and holds as long as that vector is neither changed nor destroyed; an absent name gives null.
const DirectoryEntry* find(const std::vector<DirectoryEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// --- Aliases -----------------------------------------------------------------------------

std::string alias_alone(std::string_view name) {
  // A new table for each call means that no other name can compete, so the result shows the rule
  // for one name by itself.
  ShortNameTable table;
  return table.assign({name}).front();
}

TEST(ShortNames, FollowTheLongNameRule) {
  struct Case {
    std::string_view linux_name;
    std::string_view alias;
  };
  // Small letters alone need no tail, but a dropped, replaced or cut character does. "Long File
  // Name.txt" loses its blanks, is cut to the six letters LONGFI and gets ~1. In "archive.tar.gz"
  // the last dot starts the extension and the earlier one goes, so ARCHIVETAR becomes ARCHIV~1. An
  // extension cut to three letters, as in "page.html", calls for a tail too.
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"Long File Name.txt", "LONGFI~1.TXT"},
      {"My Doc.txt", "MYDOC~1.TXT"},
      {"verylongname", "VERYLO~1"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"a.b.c", "A~1.C"},
      {"page.html", "PAGE~1.HTM"},
      {".bashrc", "BASHRC~1"},
      {"a+b.c", "A_B~1.C"},
      {"x[1];y=2", "X_1__Y~1"},
      {"name.", "NAME~1"},
      {"...", "_~1"},
      {"caf\xc3\xa9.txt", "CAF\x90.TXT"},            // é is 82h, its capital 90h
      {"na\xc3\xafve", "NA\x8bVE"},                  // ï (8Bh) has no capital in DOS
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1.TXT"},  // not in code page 437
      {"\xff\xfe.dat", "__~1.DAT"},                  // not UTF-8 at all
      {"bad\x1bname", "BAD\x1bNAME"},                // control codes stay, to be announced
      {"tab\x09.c", "TAB\x09.C"},
  };
  for (const auto& c : cases) EXPECT_EQ(alias_alone(c.linux_name), c.alias) << c.linux_name;
}

TEST(ShortNames, UniqueWithinTheDirectory) {
  ShortNameTable table;
  // Byte order: capitals before small letters, blank before letters.
  EXPECT_EQ(table.assign({"Long File Name 1.txt", "Long File Name 2.txt"}),
            (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
  // The three names are the same once in capitals. The one already in that form keeps it, and the
  // other two take ~1 and ~2 in the order given.
  ShortNameTable cases;
  EXPECT_EQ(cases.assign({"README.TXT", "ReadMe.txt", "readme.txt"}),
            (Names{"README.TXT", "README~1.TXT", "README~2.TXT"}));
  // A name that is an 8.3 name already keeps it, even against an earlier alias.
  ShortNameTable exact;
  // The first name would get LONGFI~1.TXT by itself, so names that are already 8.3 have to be
  // claimed before any tail is handed out. The results still come back in the order of the input.
  EXPECT_EQ(exact.assign({"LONG FILE.TXT", "LONGFI~1.TXT"}),
            (Names{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // From ~10 on, the tail eats into the name.
  std::vector<std::string> many;
  // Counting from 100 gives numbers of equal length, so their byte order is also their numeric
  // order and the expected tails simply count up.
  for (int i = 0; i < 11; ++i) many.push_back("Document " + std::to_string(100 + i) + ".doc");
  const auto aliases = ShortNameTable{}.assign({many.begin(), many.end()});
  // Base and tail together have eight places: DOCUME and ~9 fill them, while ~10 leaves room for
  // just the five letters of DOCUM.
  EXPECT_EQ(aliases[0], "DOCUME~1.DOC");
  EXPECT_EQ(aliases[8], "DOCUME~9.DOC");
  EXPECT_EQ(aliases[9], "DOCUM~10.DOC");
  EXPECT_EQ(aliases[10], "DOCUM~11.DOC");
  // Names of two bases that share the cut name take turns at its tails: the second one's
  // names pass over the tails of the first, an 8.3 name that holds one, and the change to ~10.
  const std::vector<std::string_view> shared = {"PHOTO0~8.JPG",  "photo0ax1.jpg", "photo0ax2.jpg",
                                                "photo0ax3.jpg", "photo0ax4.jpg", "photo0ax5.jpg",
                                                "photo0ax6.jpg", "photo0ax7.jpg", "photo0bx1.jpg",
                                                "photo0bx2.jpg", "photo0bx3.jpg", "photo0bx4.jpg"};
  // The seven photo0ax names take ~1 to ~7 and ~8 is held by the exact name, so photo0bx1 gets ~9.
  // The next one needs two digits and becomes PHOTO~10, with the zero cut off.
  EXPECT_EQ(ShortNameTable{}.assign(shared),
            (Names{"PHOTO0~8.JPG", "PHOTO0~1.JPG", "PHOTO0~2.JPG", "PHOTO0~3.JPG", "PHOTO0~4.JPG",
                   "PHOTO0~5.JPG", "PHOTO0~6.JPG", "PHOTO0~7.JPG", "PHOTO0~9.JPG", "PHOTO~10.JPG",
                   "PHOTO~11.JPG", "PHOTO~12.JPG"}));
}

TEST(ShortNames, KeptFromOneListingToTheNext) {
  // One table serves all three calls, because the memory between them is what is tested. A new
  // table would give LONGFI~1.TXT to "Long File Name 1.txt" in the second call and leave
  // README.TXT to the exact name. Here the earlier owners win, so even a proper 8.3 name has to
  // accept README~1.TXT.
  ShortNameTable table;
  EXPECT_EQ(table.assign({"Long File Name 2.txt", "readme.txt"}),
            (Names{"LONGFI~1.TXT", "README.TXT"}));
  // New names that sort first, one of them an 8.3 name, take nothing from the old ones.
  EXPECT_EQ(
      table.assign({"Long File Name 1.txt", "Long File Name 2.txt", "README.TXT", "readme.txt"}),
      (Names{"LONGFI~2.TXT", "LONGFI~1.TXT", "README~1.TXT", "README.TXT"}));
  // A name gone frees nothing for the others.
  EXPECT_EQ(table.assign({"Long File Name 2.txt"}), (Names{"LONGFI~1.TXT"}));
}

// --- Attributes --------------------------------------------------------------------------

void put16(std::string& b, std::uint32_t v) {
  // Low byte first, as the blob is little-endian. Bits above the sixteenth are dropped.
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, std::uint32_t v) {
  // The low half goes first, which together with put16 gives four bytes in little-endian order.
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Counts from the start of the blob and adds nothing when the size is already a multiple of the
// unit.
void pad_to(std::string& b, std::size_t unit) {
  while (b.size() % unit != 0) b.push_back('\0');
}

// The binary DOSATTRIB: the text and its NUL, the version twice (the struct's and the union's),
// then the version's fields at 4-byte alignment.
std::string ndr_blob(std::string_view text, std::uint16_t version, std::uint32_t valid,
                     std::uint32_t attrib, std::uint16_t union_version = 0) {
  // The offsets follow from the text. An empty one is a single NUL, padded to 2; the versions end
  // at 6 and the fields start at 8. "0x20" takes 5 bytes, padded to 6; the versions end at 10 and
  // the fields start at 12.
  std::string b(text);
  b.push_back('\0');
  pad_to(b, 2);
  put16(b, version);
  // A union_version of 0 stands for "the same as version"; another value makes the two disagree.
  put16(b, union_version != 0 ? union_version : version);
  pad_to(b, 4);
  // A version other than 3 or 4 gets no fields, so such a blob ends after its header.
  if (version == 3) {
    put32(b, valid);
    put32(b, attrib);
    put32(b, 0);                              // ea_size
    // Four 64-bit fields, written as eight halves. The 7 is mere filling, but as it is not zero, a
    // decoder that reads the attribute from a wrong offset gives a wrong result.
    for (int i = 0; i < 8; ++i) put32(b, 7);  // size, alloc_size, create_time, change_time
  } else if (version == 4) {
    put32(b, valid);
    put32(b, attrib);
    for (int i = 0; i < 4; ++i) put32(b, 7);  // itime, create_time
  }
  return b;
}

// A result of nullopt means that the blob says nothing and the file's mode has to decide, while
// 0x00 is a real answer: no attribute set. The cases keep the two apart.
TEST(DosAttrib, DecodesEachForm) {
  using namespace std::string_literals;
  struct Case {
    std::string blob;
    std::optional<std::uint8_t> attribute;
    const char* what;
  };
  // Bit 0 of the valid mask tells whether the binary attribute counts: 0x11 takes it, 0x10 does
  // not, and then a readable text is used if there is one. The blob cut to 30 of its 52 bytes
  // still contains the attribute at offset 12, yet is refused because the fields after it are
  // incomplete.
  const Case cases[] = {
      {"0x21", 0x21, "text"},
      {"0x20\0"s, 0x20, "text with its NUL"},
      {"0X2", 0x02, "capital X"},
      {"0x26", 0x26, "hidden, system, archive"},
      {"0x30", 0x20, "the directory bit comes from the entry"},
      {"0x88", 0x00, "volume label and NORMAL are no DOS bits here"},
      {ndr_blob("", 3, 0x1, 0x21), 0x21, "version 3, empty text"},
      {ndr_blob("0x20", 3, 0x11, 0x23), 0x23, "version 3: the binary part decides"},
      {ndr_blob("", 4, 0x11, 0x22), 0x22, "version 4, empty text"},
      {ndr_blob("0x0", 4, 0x1, 0x01), 0x01, "version 4 after a 4-byte text"},
      // As a file server stores it: version 4, attribute and create time valid, archive.
      {"\0\0\4\0\4\0\0\0\x11\0\0\0\x20\0\0\0"s + std::string(16, '\x01'), 0x20, "stored blob"},
      {ndr_blob("", 4, 0x10, 0x21), std::nullopt, "attribute not valid"},
      {ndr_blob("0x21", 4, 0x10, 0x20), 0x21, "attribute not valid: the text stands"},
      {ndr_blob("", 4, 0x1, 0x21, 3), std::nullopt, "versions disagree"},
      {ndr_blob("", 3, 0x1, 0x21).substr(0, 30), std::nullopt, "cut short"},
      {ndr_blob("", 9, 0x1, 0x21), std::nullopt, "unknown version"},
      {"", std::nullopt, "empty"},
      {"hello", std::nullopt, "garbage"},
      {"0x", std::nullopt, "no digits"},
      {"0x2g", std::nullopt, "not hexadecimal"},
      {"21", std::nullopt, "no 0x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_dosattrib(c.blob), c.attribute) << c.what;
}

// The arguments are "is a directory" and "is writable". A file starts from archive (0x20), a
// directory from 0x10 without archive, and a missing write permission adds read-only (0x01).
TEST(DosAttrib, WithoutOneTheModeDecides) {
  EXPECT_EQ(attribute_of_mode(false, true), 0x20);
  EXPECT_EQ(attribute_of_mode(false, false), 0x21);
  EXPECT_EQ(attribute_of_mode(true, true), 0x10);
  EXPECT_EQ(attribute_of_mode(true, false), 0x11);
  // Just the directory bit is changed to fit the entry: 0x20 gains it and becomes 0x30, 0x12 loses
  // it and becomes 0x02.
  EXPECT_EQ(with_entry_type(0x20, true), 0x30);
  EXPECT_EQ(with_entry_type(0x12, false), 0x02);
}

// --- Times -------------------------------------------------------------------------------

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // A tm counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1, mktime works out for itself whether summer time applies on that date. A fixed 0 would
  // move summer dates by an hour in zones that have it.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(DosTime, PacksLocalTimeWithinDosYears) {
  // Years count from 1980, so 2001 is 21. Seconds are stored in pairs and rounded down, so 7
  // becomes 3.
  const DosTimestamp plain = dos_timestamp(local_time(2001, 2, 3, 4, 5, 7));
  EXPECT_EQ(plain.date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(plain.time, (4 << 11) | (5 << 5) | 3);
  const DosTimestamp first = dos_timestamp(local_time(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(first.date, (1 << 5) | 1);
  EXPECT_EQ(first.time, 0);
  // Time 0 lies around the start of 1970 in any zone, before the first DOS year. Date and time are
  // both raised to the start of 1980, so no time of day from 1970 is left over.
  const DosTimestamp before = dos_timestamp(0);
  EXPECT_EQ(before.date, first.date);
  EXPECT_EQ(before.time, 0);
  // Seven bits hold the year, so 1980 + 127 = 2107 is the last one. Anything later becomes the
  // last moment that can be stored, December 31 at 23:59:58, with 29 standing for 58 seconds.
  const DosTimestamp after = dos_timestamp(local_time(2200, 6, 1, 12, 0, 0));
  EXPECT_EQ(after.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(after.time, (23 << 11) | (59 << 5) | 29);
}

// --- Listings ----------------------------------------------------------------------------

TEST(HostVolume, ListsFilesAndDirectoriesInByteOrderOfTheirNames) {
  TempDir d;
  write_file(d / "b.txt", "bb");
  write_file(d / "a.txt", "a");
  write_file(d / "C.TXT", "ccc");
  fs::create_directory(d / "sub");
  write_file(d / "sub" / "inner.dat", "12345");
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  // The order is that of the Linux names, not of the aliases: "C.TXT" comes first because a
  // capital C sorts before a small a. By alias it would come third.
  EXPECT_EQ(names_of(*root), (Names{"C.TXT", "A.TXT", "B.TXT", "SUB"}));
  EXPECT_EQ((*root)[0].size, 3u);
  EXPECT_EQ((*root)[1].attribute, 0x20);
  EXPECT_EQ((*root)[3].attribute, 0x10);
  EXPECT_EQ((*root)[3].size, 0u);
  // A file has no locator. An empty one passed to list() means the root, so a locator should be
  // followed for directories only.
  EXPECT_TRUE((*root)[0].locator.empty());
  const auto sub = volume->list((*root)[3].locator);
  ASSERT_TRUE(sub);
  EXPECT_EQ(names_of(*sub), (Names{"INNER.DAT"}));
  EXPECT_EQ((*sub)[0].size, 5u);
  // A second listing is the same.
  EXPECT_EQ(names_of(*volume->list("")), names_of(*root));
}

TEST(HostVolume, LeavesOutLinksPipesAndSockets) {
  TempDir d;
  TempDir outside;
  write_file(outside / "secret.txt", "x");
  write_file(d / "real.txt", "x");
  fs::create_directory(d / "dir");
  fs::create_symlink("loop", d / "loop");  // a link to itself
  // A link back to its own parent would send a walk that follows links round without end.
  fs::create_symlink(d / "dir", d / "dir" / "up");
  fs::create_symlink(outside.path, d / "outside");
  fs::create_symlink(outside / "secret.txt", d / "secret.txt");
  fs::create_symlink("/nowhere/at/all", d / "dangling");
  // Opening a pipe for reading can block until a writer comes, so a listing must recognize it
  // without opening it that way.
  ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (d / "sock").string();
  // sun_path is an array of fixed size. The strict comparison leaves room for the NUL that strcpy
  // adds.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  // bind() is what creates the socket's entry in the directory, and the entry stays after the
  // descriptor is closed.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);

  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  EXPECT_EQ(names_of(*root), (Names{"DIR", "REAL.TXT"}));
  EXPECT_EQ(names_of(*volume->list((*root)[0].locator)), Names{});
  // A link is not followed even inside a locator.
  EXPECT_EQ(names_of(*volume->list("outside")), Names{});
  // Locators are Linux names below the root, joined by slashes. This one passes through a real
  // directory before it meets the link, so the last step has to refuse links as well.
  EXPECT_EQ(names_of(*volume->list("dir/up")), Names{});
}

TEST(HostVolume, KeepsControlCodesInNames) {
  TempDir d;
  write_file(d / "esc\x1b.txt", "1");
  write_file(d / "Bell\x07 ring.doc", "1");
  fs::create_directory(d / "\x01start");
  auto volume = open_volume(d.path);
  // The blank is dropped and the control code counts as a character, so "Bell", 07h and "r" fill
  // the six places before ~1. The directory comes first because 01h sorts before any letter.
  EXPECT_EQ(names_of(*volume->list("")), (Names{"\x01START", "BELL\x07R~1.DOC", "ESC\x1b.TXT"}));
}

TEST(HostVolume, ReadsDosAttributesFromExtendedAttributes) {
  TempDir d;
  write_file(d / "plain.txt");
  write_file(d / "ro.txt");
  write_file(d / "backedup.txt");
  write_file(d / "hidden.sys");
  write_file(d / "garbage.txt");
  fs::create_directory(d / "hidedir");
  fs::create_directory(d / "notdir");
  write_file(d / "locked.txt");
  // This file gets no extended attribute, so its missing write permission alone has to produce
  // read-only.
  fs::permissions(d / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
  // The text form as setfattr writes it.
  ASSERT_EQ(
      std::system(
          ("setfattr -n user.DOSATTRIB -v '\"0x21\"' '" + (d / "ro.txt").string() + "'").c_str()),
      0);
  // A valid attribute of zero has to stay zero. Were it taken for a missing one, the mode would
  // turn it into 0x20.
  set_dosattrib(d / "backedup.txt", ndr_blob("", 4, 0x11, 0x00));
  set_dosattrib(d / "hidden.sys", ndr_blob("0x26", 3, 0x1, 0x26));
  // What cannot be decoded counts as absent, so this file ends up with 0x20 like the plain one.
  set_dosattrib(d / "garbage.txt", "\x7f\x01garbage");
  set_dosattrib(d / "hidedir", "0x12");
  set_dosattrib(d / "notdir", "0x20");  // the directory bit follows the entry

  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  const std::pair<const char*, std::uint8_t> expected[] = {
      {"PLAIN.TXT", 0x20},   {"RO.TXT", 0x21},  {"BACKEDUP.TXT", 0x00}, {"HIDDEN.SYS", 0x26},
      {"GARBAGE.TXT", 0x20}, {"HIDEDIR", 0x12}, {"NOTDIR", 0x30},       {"LOCKED.TXT", 0x21},
  };
  // Entries are looked up by name, so this test does not depend on the sorting.
  for (const auto& [name, attribute] : expected) {
    const auto* entry = find(*root, name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->attribute, attribute) << name;
  }
}

TEST(HostVolume, SizesOf4GiBAndMoreStoreAllOnes) {
  TempDir d;
  // 3 GiB lies above 2^31 and fails if a size is treated as signed. 4294967295 is the largest size
  // that fits and looks just like the mark for "too large". Cut to 32 bits, 4 GiB would read as 0
  // and 5 GiB as 1 GiB, hence all ones instead.
  const std::pair<const char*, std::uint64_t> files[] = {
      {"small", 3221225472u}, {"limit", 4294967295u}, {"four", 4294967296u}, {"five", 5368709120u}};
  for (const auto& [name, size] : files) {
    const int fd = open((d / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate makes a sparse file, so these sizes take next to no space on file systems that
    // support holes.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  EXPECT_EQ(find(*root, "SMALL")->size, 3221225472u);
  EXPECT_EQ(find(*root, "LIMIT")->size, 0xFFFFFFFFu);
  EXPECT_EQ(find(*root, "FOUR")->size, 0xFFFFFFFFu);
  EXPECT_EQ(find(*root, "FIVE")->size, 0xFFFFFFFFu);
}

TEST(HostVolume, CarriesTheModificationTime) {
  TempDir d;
  write_file(d / "old.txt");
  // The first element is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time that the listing has to show.
  const timespec times[2] = {{0, UTIME_OMIT}, {local_time(1994, 7, 27, 13, 45, 30), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "old.txt").c_str(), times, 0), 0);
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  // 1994 is 14 years after 1980, and 30 seconds are stored as 15 pairs.
  EXPECT_EQ((*root)[0].date, (14 << 9) | (7 << 5) | 27);
  EXPECT_EQ((*root)[0].time, (13 << 11) | (45 << 5) | 15);
}

TEST(HostVolume, AGoneDirectoryListsAsEmptyAGoneRootFails) {
  auto holder = std::make_unique<TempDir>();
  // The drive's root is a directory inside the temporary one, so the test can remove it and leave
  // the holder to its own cleanup.
  const fs::path root_path = holder->path / "drive";
  fs::create_directories(root_path / "sub");
  auto volume = open_volume(root_path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  fs::remove(root_path / "sub");
  // The locator comes from a listing made before the removal. The answer is a listing without
  // entries, not a failure, so a walk can carry on past a directory that vanished meanwhile.
  const auto gone = volume->list((*root)[0].locator);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  EXPECT_TRUE(volume->free_space());
  fs::remove(root_path);
  EXPECT_FALSE(volume->list(""));
  // Without its root the volume fails for any locator, instead of reporting an empty directory as
  // it did above.
  EXPECT_FALSE(volume->list("sub"));
  EXPECT_FALSE(volume->free_space());
}

// Directories far enough down that their path below the drive's root is longer than Linux
// takes in one call (4096 bytes) hold their files like any other.
TEST(HostVolume, ADirectoryDeeperThanALinuxPathIsListed) {
  TempDir d;
  const std::string long_name(250, 'd');
  // Twenty names of 250 bytes and the 19 slashes between them make a path of 5019 bytes, beyond
  // the limit of 4096.
  constexpr int depth = 20;
  int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
    // Each level is made and opened relative to the descriptor of the one above, so no call gets a
    // long path. The parent's descriptor can be closed as soon as the child's is open.
    ASSERT_EQ(mkdirat(fd, long_name.c_str(), 0755), 0);
    const int below = openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = below;
    ASSERT_GE(fd, 0);
  }
  close(openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644));
  close(fd);
  auto volume = open_volume(d.path);
  std::string locator;
  for (int level = 0; level < depth; ++level) {
    // Goes down as a DOS walk would, with the locator each listing returns. These locators outgrow
    // the limit too, so the volume cannot hand them to Linux in one piece.
    const auto listed = volume->list(locator);
    ASSERT_TRUE(listed && listed->size() == 1) << level;
    locator = listed->front().locator;
  }
  const auto bottom = volume->list(locator);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(names_of(*bottom), Names{"DEEP.TXT"});
  // std::filesystem cannot remove what lies beyond a Linux path; rm goes down by descriptors.
  EXPECT_EQ(std::system(("rm -rf '" + d.path.string() + "'").c_str()), 0);
}

// Runs `body` in a child process and takes what it returns: "" when all went well, "skip: why"
// when the machine does not allow the test, or what failed.
void in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    // Assertions that fail in the child are recorded in its own copy of the test framework and
    // lost with it. That is why a body returns its findings as text.
    const std::string report = body();
    [[maybe_unused]] auto written = write(pipe_fds[1], report.data(), report.size());
    // _exit ends the child without running destructors or exit handlers. Otherwise it would remove
    // the parent's temporary directory and go on with the remaining tests.
    _exit(0);
  }
  // The parent has to close its own copy of the writing end, or the read loop below would never
  // see the end of the pipe.
  close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  // Reading comes before waitpid: a child with a report larger than the pipe's buffer would block
  // in write, and both sides would wait for each other.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The skip is raised in the parent, where it marks the running test as skipped rather than
  // failed.
  if (report.starts_with("skip")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// The same in a mount namespace of the child's own.
void in_mount_namespace(const std::function<std::string()>& body) {
  // Making the mounts private keeps what the body mounts from spreading to the rest of the
  // machine. The namespace goes away with the child, so the bodies need no unmounting.
  in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: no mount namespace here";
    return body();
  });
}

TEST(HostVolume, AnUnreadableDirectoryListsAsEmpty) {
  TempDir d;
  fs::create_directory(d / "closed");
  write_file(d / "closed" / "file.txt");
  // mkdtemp lets only the owner in. The child may run as another user and has to read the root, so
  // others get read and search rights here.
  fs::permissions(d.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(d / "closed", fs::perms::none);
  // The group is given up before the user, because after setuid the process may no longer change
  // its group.
  in_child([&]() -> std::string {
    // Root reads whatever the permission bits say, so the child gives that up.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      return "skip: cannot become nobody";
    std::string error;
    auto volume = open_host_directory(d.path.string(), false, error);
    if (!volume) return "skip: " + error;
    const auto root = volume->list("");
    if (!root || names_of(*root) != Names{"CLOSED"}) return "root listing";
    const auto closed = volume->list((*root)[0].locator);
    // The two checks differ: no listing at all would be an error that stops a walk, while a closed
    // directory has to look like an empty one.
    if (!closed) return "no listing of the closed directory";
    if (!closed->empty()) return "closed directory listed";
    return "";
  });
}

TEST(HostVolume, AMountPointListsAsEmpty) {
  TempDir d;
  fs::create_directories(d / "mnt");
  write_file(d / "file.txt");
  in_mount_namespace([&]() -> std::string {
    if (mount("tmpfs", (d / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      return "skip: cannot mount a tmpfs";
    // This file lies in the tmpfs, so seeing it in a listing would prove that the volume crossed
    // into another file system.
    write_file(d / "mnt" / "inside.txt");
    std::string error;
    auto volume = open_host_directory(d.path.string(), false, error);
    if (!volume) return error;
    const auto root = volume->list("");
    if (!root || names_of(*root) != Names{"FILE.TXT", "MNT"}) return "root listing";
    if ((*root)[1].attribute != 0x10) return "mount point attribute";
    const auto inside = volume->list((*root)[1].locator);
    if (!inside || !inside->empty()) return "mount point not empty";
    // The same has to hold for a locator written by hand, not just for one that a listing
    // returned.
    if (!volume->list("mnt") || !volume->list("mnt")->empty()) return "crossed by locator";
    return "";
  });
}

TEST(HostVolume, ReadsTheFatDriversAttributes) {
  TempDir d;
  const fs::path image = d / "fat.img";
  ASSERT_EQ(std::system(("mkfs.fat -C '" + image.string() + "' 1440 >/dev/null").c_str()), 0);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
  // The archive bit is taken off RO.TXT so that the expected value is exactly 0x01. File modes
  // alone would give 0x21 for it and 0x10 for the directory, so the values below can only come
  // from the FAT entries.
  ASSERT_EQ(
      std::system((mtools + "echo x > '" + (d / "f").string() + "' && mcopy -i '" + image.string() +
                   "' '" + (d / "f").string() + "' ::/RO.TXT && mattrib -i '" + image.string() +
                   "' +r -a ::/RO.TXT && mmd -i '" + image.string() + "' ::/HID && mattrib -i '" +
                   image.string() + "' +h ::/HID")
                      .c_str()),
      0);
  fs::create_directories(d / "mnt");
  in_mount_namespace([&]() -> std::string {
    if (std::system(("mount -t vfat -o loop,ro '" + image.string() + "' '" + (d / "mnt").string() +
                     "' 2>/dev/null")
                        .c_str()) != 0)
      return "skip: cannot mount a FAT image";
    std::string error;
    // The volume's own root is a mount point here, and it is listed. Only mount points below the
    // root count as empty.
    auto volume = open_host_directory((d / "mnt").string(), false, error);
    if (!volume) return error;
    const auto root = volume->list("");
    if (!root) return "no listing";
    const auto* ro = find(*root, "RO.TXT");
    const auto* hid = find(*root, "HID");
    if (!ro || ro->attribute != 0x01) return "RO.TXT attribute";
    if (!hid || hid->attribute != 0x12) return "HID attribute";
    return "";
  });
}

// Every directory a depth-first walk enters (hidden and system ones not), with its names.
void walk(Volume& volume, const std::string& locator, const std::string& path,
          std::vector<std::pair<std::string, Names>>& seen) {
  // The locator is for the volume, and the path, built from aliases, is for the record. A
  // directory is recorded before those inside it, so callers have to build their expected list in
  // the same order.
  const auto listing = volume.list(locator);
  ASSERT_TRUE(listing) << path;
  seen.emplace_back(path, names_of(*listing));
  // The mask 0x16 joins directory (0x10), system (0x04) and hidden (0x02). What remains equals
  // 0x10 just for a directory with neither of the other two: 0x12 for a hidden one fails, as does
  // 0x20 & 0x16 = 0 for a file.
  for (const auto& e : *listing)
    if ((e.attribute & 0x16) == 0x10) walk(volume, e.locator, path + "\\" + e.name, seen);
}

TEST(HostVolume, ReadAheadGivesWhatAFreshReadGives) {
  TempDir d;
  std::vector<std::pair<std::string, Names>> expected;
  // HIDDEN appears in the root's listing but gets no record of its own, as the walk does not enter
  // it.
  expected.emplace_back("", Names{"A0", "A1", "A2", "A3", "A4", "HIDDEN", "ROOT.TXT"});
  write_file(d / "root.txt");
  fs::create_directories(d / "hidden" / "never");
  set_dosattrib(d / "hidden", "0x12");
  for (int a = 0; a < 5; ++a) {
    const std::string an = "a" + std::to_string(a);
    Names inside;
    for (int b = 0; b < 4; ++b) inside.push_back("B" + std::to_string(b));
    inside.push_back("F.TXT");
    fs::create_directories(d / an);
    write_file(d / an / "f.txt");
    expected.emplace_back("\\A" + std::to_string(a), inside);
    for (int b = 0; b < 4; ++b) {
      const std::string bn = "b" + std::to_string(b);
      fs::create_directories(d / an / bn);
      // Directory b holds b + 1 files, so a listing delivered for the wrong neighbour shows up by
      // its length.
      for (int f = 0; f <= b; ++f) write_file(d / an / bn / ("g" + std::to_string(f)));
      Names files;
      for (int f = 0; f <= b; ++f) files.push_back("G" + std::to_string(f));
      expected.emplace_back("\\A" + std::to_string(a) + "\\B" + std::to_string(b), files);
    }
  }
  auto volume = open_volume(d.path);
  // The second round uses the same volume, so whatever it kept or read ahead in the first must not
  // change the answers.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<std::string, Names>> seen;
    walk(*volume, "", "", seen);
    EXPECT_EQ(seen, expected) << "round " << round;
  }
  // Out of the walk's order: deep first, then back up, then the same again.
  EXPECT_EQ(names_of(*volume->list("a3/b2")), (Names{"G0", "G1", "G2"}));
  EXPECT_EQ(names_of(*volume->list("a1")), (Names{"B0", "B1", "B2", "B3", "F.TXT"}));
  EXPECT_EQ(names_of(*volume->list("a3/b2")), (Names{"G0", "G1", "G2"}));
  // The walk passes over this directory, but asking for it directly still gives its contents.
  EXPECT_EQ(names_of(*volume->list("hidden")), (Names{"NEVER"}));
}

TEST(HostVolume, ALargeDirectoryKeepsEachEntryWithItsName) {
  TempDir d;
  constexpr int count = 1500;  // read in pieces on several workers
  for (int i = 0; i < count; ++i) {
    const int fd = open((d / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The size repeats the number in the name. If a worker's result landed on another entry, the
    // two would no longer agree.
    ASSERT_EQ(ftruncate(fd, i), 0);
    close(fd);
  }
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), static_cast<std::size_t>(count));
  for (const auto& e : *root) EXPECT_EQ(std::to_string(e.size), e.name.substr(1)) << e.name;
  // All names start with F and need no tail, so the digits alone show the order. It is byte order,
  // in which F10 comes before F2.
  EXPECT_TRUE(std::is_sorted(root->begin(), root->end(), [](const auto& a, const auto& b) {
    return a.name.substr(1) < b.name.substr(1);
  }));
}

// --- Space and remote drives -------------------------------------------------------------

TEST(HostSpace, ClustersAsDos71ShowsLargeDrives) {
  struct Case {
    std::uint64_t total, free;
    ClusterCounts expected;
  };
  // At the top size of 64 sectors, 65535 clusters of 32768 bytes make exactly 2147450880 bytes,
  // the most that can be shown. For 10 TiB both counts stop at 65535, so a drive that is half free
  // looks entirely free.
  const Case cases[] = {
      {104857600, 52428800, {4, 25600, 512, 51200}},                               // 100 MB
      {std::uint64_t{10} << 40, std::uint64_t{5} << 40, {64, 65535, 512, 65535}},  // 10 TiB
      {2147450880, 0, {64, 0, 512, 65535}},
  };
  for (const auto& c : cases) {
    const ClusterCounts got = dos_cluster_counts(c.total, c.free);
    EXPECT_EQ(got.sectors_per_cluster, c.expected.sectors_per_cluster) << c.total;
    EXPECT_EQ(got.free_clusters, c.expected.free_clusters) << c.total;
    EXPECT_EQ(got.bytes_per_sector, c.expected.bytes_per_sector) << c.total;
    EXPECT_EQ(got.total_clusters, c.expected.total_clusters) << c.total;
  }
  TempDir d;
  auto volume = open_volume(d.path);
  const auto space = volume->free_space();
  // Stops here when there is no result, as the lines below read through it.
  ASSERT_TRUE(space);
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_LE(space->free_clusters, space->total_clusters);
}

// The first group goes by the numeric type of the file system, and optical discs count as remote
// along with network shares. The numbers for 9p and tmpfs differ in their last digit only, so the
// whole value has to be compared.
TEST(HostSpace, KnowsNetworkAndOpticalFileSystems) {
  EXPECT_TRUE(is_remote_type(0x6969));       // NFS
  EXPECT_TRUE(is_remote_type(0xFF534D42));   // CIFS
  EXPECT_TRUE(is_remote_type(0xFE534D42));   // SMB2
  EXPECT_TRUE(is_remote_type(0x01021997));   // 9p
  EXPECT_TRUE(is_remote_type(0x9660));       // ISO 9660
  EXPECT_TRUE(is_remote_type(0x15013346));   // UDF
  EXPECT_FALSE(is_remote_type(0xEF53));      // ext4
  EXPECT_FALSE(is_remote_type(0x01021994));  // tmpfs
  // The type name settles sshfs and rclone; for plain "fuse" the leading // of the source marks a
  // network share.
  EXPECT_TRUE(is_network_fuse("fuse.sshfs", "me@host:/home/me"));
  EXPECT_TRUE(is_network_fuse("fuse.rclone", "gdrive:"));
  EXPECT_TRUE(is_network_fuse("fuse", "//server/share"));
  EXPECT_FALSE(is_network_fuse("fuseblk", "/dev/sdb1"));
  EXPECT_FALSE(is_network_fuse("fuse.portal", "portal"));
  TempDir d;
  EXPECT_FALSE(open_volume(d.path)->is_remote());
  EXPECT_TRUE(open_volume(d.path, true)->is_remote());
}

// --- The drive map -----------------------------------------------------------------------

TEST(DriveMap, ParsesItsEntries) {
  std::string error;
  // Covers a small drive letter, both prefixes, an empty entry between two semicolons and one
  // after the last. Empty entries are passed over, so four drives remain.
  const auto good =
      parse_drive_setting("C=/srv/data;d=cdrom:/media/cd;;E=network:/n;Z=x.img;", error);
  ASSERT_TRUE(good) << error;
  ASSERT_EQ(good->size(), 4u);
  // Drives are numbered from A = 1, which makes C 3 and Z 26.
  EXPECT_EQ((*good)[0].drive, 3);
  EXPECT_EQ((*good)[0].path, "/srv/data");
  EXPECT_FALSE((*good)[0].remote);
  EXPECT_EQ((*good)[1].drive, 4);
  EXPECT_EQ((*good)[1].path, "/media/cd");
  EXPECT_TRUE((*good)[1].remote);
  EXPECT_TRUE((*good)[2].remote);
  EXPECT_EQ((*good)[3].drive, 26);
  // An empty setting is valid and names no drives; it is not an error.
  EXPECT_TRUE(parse_drive_setting("", error)->empty());

  struct Bad {
    const char* setting;
    const char* message;
  };
  // One bad entry refuses the whole setting, even after a good one. The message quotes the entry
  // as it was written, while the drive given twice is named by its capital letter: "c=/b" collides
  // with C:.
  const Bad bad[] = {
      {"C=/a;D", R"(VAULTLESS_DRIVES entry "D": no "=" between drive letter and path)"},
      {"1=/a", R"(VAULTLESS_DRIVES entry "1=/a": "1" is not a drive letter from A to Z)"},
      {"CD=/a", R"(VAULTLESS_DRIVES entry "CD=/a": "CD" is not a drive letter from A to Z)"},
      {"=/a", R"(VAULTLESS_DRIVES entry "=/a": "" is not a drive letter from A to Z)"},
      {"C=", R"(VAULTLESS_DRIVES entry "C=": the path is empty)"},
      {"C=network:", R"(VAULTLESS_DRIVES entry "C=network:": the path is empty)"},
      {"C=/a;c=/b", R"(VAULTLESS_DRIVES entry "c=/b": drive C: is given twice)"},
  };
  for (const auto& b : bad) {
    // Cleared for each case, so a message left by the one before cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(parse_drive_setting(b.setting, error)) << b.setting;
    EXPECT_EQ(error, b.message);
  }
}

TEST(DriveMap, OpensDirectoriesAndImages) {
  TempDir d;
  fs::create_directories(d / "c");
  write_file(d / "c" / "x.txt", "abc");
  const fs::path image = d / "disk.img";
  ASSERT_EQ(std::system(("mkfs.fat -C '" + image.string() + "' 1440 >/dev/null").c_str()), 0);
  // The directory and the image each appear twice, with and without a prefix, so the prefix alone
  // accounts for the difference in is_remote().
  const std::string setting = "C=" + (d / "c").string() + ";D=network:" + (d / "c").string() +
                              ";E=" + image.string() + ";F=cdrom:" + image.string();
  std::string error;
  auto drives = load_drive_map(setting.c_str(), error);
  ASSERT_TRUE(drives) << error;
  ASSERT_EQ(drives->size(), 4u);
  EXPECT_FALSE(drives->at(3)->is_remote());
  EXPECT_TRUE(drives->at(4)->is_remote());
  EXPECT_FALSE(drives->at(5)->is_remote());
  EXPECT_TRUE(drives->at(6)->is_remote());
  EXPECT_EQ(names_of(*drives->at(3)->list("")), Names{"X.TXT"});
  EXPECT_TRUE(drives->at(6)->free_space());

  EXPECT_TRUE(load_drive_map("", error)->empty());

  write_file(d / "text.img", "not a disk");
  // A path that does not exist, one that is neither a directory nor a disk image, and a good entry
  // followed by a file with no disk in it. The last has to be blamed on D, not on C.
  const std::pair<std::string, std::string> bad[] = {
      {"C=" + (d / "missing").string(), "C=" + (d / "missing").string()},
      {"C=/dev/null", "C=/dev/null"},
      {"C=" + (d / "c").string() + ";D=" + (d / "text.img").string(),
       "D=" + (d / "text.img").string()},
  };
  for (const auto& [setting_text, entry] : bad) {
    error.clear();
    EXPECT_FALSE(load_drive_map(setting_text.c_str(), error)) << setting_text;
    // The reason after the colon can depend on the system, so just the part that names the entry
    // is compared.
    EXPECT_TRUE(error.starts_with("VAULTLESS_DRIVES entry \"" + entry + "\": ")) << error;
  }
}

TEST(DriveMap, MountedFileSystemsThatHoldFiles) {
  // In each line the fourth field is the part of the file system that is mounted and the fifth is
  // where. Spaces in paths are written as \040 and have to be turned back.
  const std::string table =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
      "28 1 0:40 / / rw,relatime - overlay overlay rw,lowerdir=/l\n"
      "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
      "25 24 0:25 / /dev/pts rw - devpts devpts rw\n"
      "26 28 0:26 / /run rw shared:5 - tmpfs tmpfs rw\n"
      "30 28 8:2 / /home rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "31 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
      "32 28 8:2 /me /srv/bind rw - ext4 /dev/sda2 rw\n"
      "33 28 0:50 / /net/export rw - nfs4 server:/export rw\n"
      "34 28 0:51 / /mnt/my\\040disk rw - fuse.sshfs me@host:/ rw\n"
      "35 28 0:52 / /sys/fs/fuse/connections rw - fusectl fusectl rw\n"
      "36 28 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
      "37 28 8:18 / /media/usb rw - ext4 /dev/sdb2 rw\n"
      "38 28 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "garbage line\n";
  // The kernel's own file systems, tmpfs and squashfs drop out, as does /srv/bind, which shows /me
  // and not a whole file system. /media/usb is mounted twice but listed once, and the line that
  // cannot be parsed is passed over.
  EXPECT_EQ(file_system_mount_points(parse_mount_table(table)),
            (Names{"/", "/home", "/net/export", "/mnt/my disk", "/media/usb", "/media/cd"}));
}

TEST(DriveMap, WithoutTheSettingTheRootIsC) {
  std::string error;
  // A null setting means the variable is not set and gives the default drives, unlike the empty
  // string, which gives none. Numbers 1 and 2 are A and B.
  const auto drives = load_drive_map(nullptr, error);
  ASSERT_TRUE(drives);
  ASSERT_TRUE(drives->contains(3));
  EXPECT_FALSE(drives->contains(1));
  EXPECT_FALSE(drives->contains(2));
}

// --- Through the DOS services ------------------------------------------------------------

TEST(HostDrive, ServesDosSearchesAndProbes) {
  TempDir d;
  write_file(d / "Long File Name.txt", "1234567");
  write_file(d / "readme.txt", "12");
  fs::create_directory(d / "docs");
  write_file(d / "docs" / "a.doc", "1");
  set_dosattrib(d / "readme.txt", "0x21");
  DriveMap map;
  // The key is the drive number, so 3 makes this directory C:. The map is then moved into the
  // services, which own the volume from there on.
  map[3] = open_volume(d.path);
  DosServices dos(std::move(map));
  Names files;
  // search_first starts the search and search_next continues it until an empty name comes back.
  // The attribute 32 (0x20) does not ask for directories, so DOCS is left out, while the read-only
  // README.TXT is found.
  for (auto n = dos.search_first("C:\\*.*", 32); !n.empty(); n = dos.search_next())
    files.push_back(n);
  EXPECT_EQ(files, (Names{"LONGFI~1.TXT", "README.TXT"}));
  // Searching for the alias has to find the file with the long name, and it fills the transfer
  // area that the next lines read.
  ASSERT_EQ(dos.search_first("C:\\LONGFI~1.TXT", 32), "LONGFI~1.TXT");
  const auto& area = dos.get_transfer_area().bytes;
  EXPECT_EQ(area[TransferArea::attribute_offset], 0x20);
  // The size is stored low byte first, so for 7 bytes the first byte alone tells it.
  EXPECT_EQ(area[TransferArea::size_offset], 7);
  EXPECT_EQ(dos.probe_attributes("C:\\README.TXT").attribute, 0x21);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS\\A.DOC").attribute, 0x20);
  EXPECT_EQ(dos.probe_attributes("C:\\DOCS").attribute, 0x10);
  // Bit 12 of the answer marks a remote drive.
  EXPECT_EQ(dos.is_drive_remote(3) & 0x1000, 0);
  // FFFFh is how DOS reports a drive that is not valid.
  EXPECT_NE(dos.get_disk_free_space(3).ax, 0xFFFF);
}

}  // namespace
}  // namespace vaultless
