// Host directories listed as DOS directories, over real temporary directories with real
// extended attributes.

#include "platform/host/host_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/common/code_page.h"
#include "platform/dos_services.h"
#include "support/host_tree.h"
#include "support/required_programs.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

// A file of that size with no data blocks, as large as the test needs at no cost in disk.
void make_sparse_file(const fs::path& path, std::uint64_t size) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  const int truncated = ftruncate(fd, static_cast<off_t>(size));
  close(fd);
  ASSERT_EQ(truncated, 0) << path;
}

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
  EXPECT_EQ(names_of(*root), (Names{"C.TXT", "A.TXT", "B.TXT", "SUB"}));
  EXPECT_EQ((*root)[0].size, 3u);
  EXPECT_EQ((*root)[1].attribute, 0x20);
  EXPECT_EQ((*root)[3].attribute, 0x10);
  EXPECT_EQ((*root)[3].size, 0u);
  EXPECT_TRUE((*root)[0].locator.empty());
  const auto sub = volume->list((*root)[3].locator);
  ASSERT_TRUE(sub);
  EXPECT_EQ(names_of(*sub), (Names{"INNER.DAT"}));
  EXPECT_EQ((*sub)[0].size, 5u);
  // A second listing is the same.
  EXPECT_EQ(names_of(*volume->list("")), names_of(*root));
}

// A directory listed again while the walk is in it keeps the aliases it gave, also when a name
// that sorts first, or an 8.3 name, would now take one of them; a subdirectory keeps its own
// while the walk's path holds it, and a name gone frees nothing.
TEST(HostVolume, ADirectoryListedAgainKeepsItsAliases) {
  TempDir d;
  write_file(d / "readme.txt");
  write_file(d / "Long File Name 2.txt");
  fs::create_directory(d / "sub");
  write_file(d / "sub" / "Long File Name 2.txt");
  auto volume = open_volume(d.path);
  EXPECT_EQ(names_of(*volume->list("")), (Names{"LONGFI~1.TXT", "README.TXT", "SUB"}));
  EXPECT_EQ(names_of(*volume->list("sub")), (Names{"LONGFI~1.TXT"}));
  write_file(d / "README.TXT");
  write_file(d / "Long File Name 1.txt");
  write_file(d / "sub" / "Long File Name 1.txt");
  EXPECT_EQ(names_of(*volume->list("sub")), (Names{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  EXPECT_EQ(names_of(*volume->list("")),
            (Names{"LONGFI~2.TXT", "LONGFI~1.TXT", "README~1.TXT", "README.TXT", "SUB"}));
  // Left for its parent, the subdirectory is a new one to the aliases: they are given afresh.
  EXPECT_EQ(names_of(*volume->list("sub")), (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
  fs::remove(d / "readme.txt");
  EXPECT_EQ(names_of(*volume->list("")),
            (Names{"LONGFI~2.TXT", "LONGFI~1.TXT", "README~1.TXT", "SUB"}));
}

// Byte order where names share their first eight bytes or more, where one is the start of
// another, and for capitals, small letters and bytes above 127. Each file's size is its place.
TEST(HostVolume, OrdersNamesByEveryByte) {
  TempDir d;
  const char* const in_order[] = {
      "REPORT-2",          "REPORT-2024",  "REPORT-2024-01", "REPORT-2024-01.TXT",
      "REPORT-2024-1.TXT", "REPORT-2024A", "report",         "\xc3\xa9t\xc3\xa9",
  };
  for (const int i : {5, 2, 7, 0, 3, 6, 1, 4})
    write_file(d / in_order[i], std::string(static_cast<std::size_t>(i), 'x'));
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), std::size(in_order));
  for (std::size_t i = 0; i < root->size(); ++i) EXPECT_EQ((*root)[i].size, i) << (*root)[i].name;
}

// The same in a directory large enough to be sorted a byte at a time: names that share their
// first 8, 16 or 24 bytes and more, names that are the start of others, of 1 to 40 bytes, bytes
// above 127. The order expected is the standard library's of the names as strings; each file's
// size is its place in it.
TEST(HostVolume, ALargeDirectoryOrdersNamesByEveryByte) {
  TempDir d;
  const std::string starts[] = {"", "a", "shared16-bytes--", "shared16-bytes--and-eight", "Z"};
  const std::string codes[] = {"a", "b", "Z", "~", "0", " ", ".", "\xc3\xa9"};
  std::set<std::string> names;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  while (names.size() < 3000) {
    std::string name = starts[next() % std::size(starts)];
    const std::size_t more = next() % 16;
    for (std::size_t k = 0; k < more; ++k) name += codes[next() % std::size(codes)];
    if (name.empty() || name.size() > 40 || name == "." || name == "..") continue;
    names.insert(name);
  }
  std::size_t place = 0;
  for (const std::string& name : names)  // a std::set holds them in the strings' order
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / name, place++));
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), names.size());
  for (std::size_t i = 0; i < root->size(); ++i) ASSERT_EQ((*root)[i].size, i) << (*root)[i].name;
}

TEST(HostVolume, LeavesOutLinksPipesAndSockets) {
  TempDir d;
  TempDir outside;
  write_file(outside / "secret.txt", "x");
  write_file(d / "real.txt", "x");
  fs::create_directory(d / "dir");
  write_file(d / "dir" / "inside.txt", "x");  // listed by its own locator, "dangling" left out
  fs::create_symlink("loop", d / "loop");     // a link to itself
  fs::create_symlink(d / "dir", d / "dir" / "up");
  fs::create_symlink(outside.path, d / "outside");
  fs::create_symlink(outside / "secret.txt", d / "secret.txt");
  fs::create_symlink("/nowhere/at/all", d / "dangling");
  ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (d / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);

  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  EXPECT_EQ(names_of(*root), (Names{"DIR", "REAL.TXT"}));
  EXPECT_EQ(names_of(*volume->list((*root)[0].locator)), Names{"INSIDE.TXT"});
  // A link is not followed even inside a locator.
  EXPECT_EQ(names_of(*volume->list("outside")), Names{});
  EXPECT_EQ(names_of(*volume->list("dir/up")), Names{});
}

TEST(HostVolume, KeepsControlCodesInNames) {
  TempDir d;
  write_file(d / "esc\x1b.txt", "1");
  write_file(d / "Bell\x07 ring.doc", "1");
  fs::create_directory(d / "\x01start");
  auto volume = open_volume(d.path);
  EXPECT_EQ(names_of(*volume->list("")), (Names{"\x01START", "BELL\x07R~1.DOC", "ESC\x1b.TXT"}));
}

// The listing vouches that no two names share a compare form (the 8 and 3 codes a DOS search
// compares, blank-padded, in capitals) and that none holds a wildcard, and so it is, also for
// names that differ in case, in blanks, in trailing full stops or in letters of the code page,
// for names shaped as aliases with tails, and for names holding "*" or "?".
TEST(HostVolume, NoTwoNamesOfAListingShareACompareForm) {
  TempDir d;
  for (const char* name :
       {"a.txt",         "A.TXT",        "A.TXT ",       "a b.txt",      "ab.txt",
        "abc.",          "abc",          "ABC..",        ".abc",         "x.y.z",
        "X.Y",           "ab",           "AB ",          " ab",          "longname1.txt",
        "LONGNAME1.TXT", "longna~1.txt", "LONGNA~1.TXT", "\xc3\xa4.txt", "\xc3\x84.TXT",
        "\xc3\xa9",      "\xc3\x89",     "\x01start",    "a*b.txt",      "what?.doc"})
    write_file(d / name, "1");
  fs::create_directory(d / "Abc.d");
  fs::create_directory(d / "ABC.D.");
  auto volume = open_volume(d.path);
  const auto listing = volume->list_packed("");
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->unique_compare_forms());
  std::set<std::string> forms;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    const std::string_view name = listing->name(i);
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    std::string form(11, ' ');
    for (std::size_t k = 0; k < base.size() && k < 8; ++k)
      form[k] = static_cast<char>(upper_case_code(static_cast<std::uint8_t>(base[k])));
    for (std::size_t k = 0; k < extension.size() && k < 3; ++k)
      form[8 + k] = static_cast<char>(upper_case_code(static_cast<std::uint8_t>(extension[k])));
    EXPECT_TRUE(forms.insert(form).second) << name << " shares the form " << form;
    EXPECT_EQ(name.find_first_of("*?"), std::string_view::npos) << name;
  }
  EXPECT_EQ(forms.size(), 27u);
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
  fs::permissions(d / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
  // The text form as setfattr writes it.
  require_program("setfattr", "attr");
  ASSERT_EQ(
      std::system(
          ("setfattr -n user.DOSATTRIB -v '\"0x21\"' '" + (d / "ro.txt").string() + "'").c_str()),
      0);
  set_dosattrib(d / "backedup.txt", ndr_blob("", 4, 0x11, 0x00));
  set_dosattrib(d / "hidden.sys", ndr_blob("0x26", 3, 0x1, 0x26));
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
  for (const auto& [name, attribute] : expected) {
    const auto* entry = find(*root, name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->attribute, attribute) << name;
  }
}

// The DOS date and time of a local time, as a DOS directory entry packs them.
std::pair<std::uint16_t, std::uint16_t> dos_stamp(int year, int month, int day, int hour,
                                                  int minute, int second) {
  return {static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day),
          static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

void set_mtime(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file of each kind of stored byte, its size and its time, and whether its byte lets a walk
// pass over its size: only those the listing may leave unread.
struct StoredCase {
  const char* file;        // its Linux name
  const char* alias;       // its 8.3 name
  const char* stored;      // user.DOSATTRIB as setfattr's text gives it; null: none stored
  bool read_only_mode;     // the owner may not write it
  std::uint8_t attribute;  // the byte DOS shows
  bool may_be_unread;      // the byte is not archive alone
};
constexpr StoredCase stored_cases[] = {
    {"zero.txt", "ZERO.TXT", "0x0", false, 0x00, true},
    {"ro.txt", "RO.TXT", "0x21", false, 0x21, true},
    {"hidden.txt", "HIDDEN.TXT", "0x22", false, 0x22, true},
    {"system.txt", "SYSTEM.TXT", "0x4", false, 0x04, true},
    {"archive.txt", "ARCHIVE.TXT", "0x20", false, 0x20, false},
    {".dotarch", nullptr, "0x20", false, 0x22, true},             // hidden for its dot
    {"lockarch.txt", "LOCKARCH.TXT", "0x20", true, 0x20, false},  // the stored byte stands
    {"none.txt", "NONE.TXT", nullptr, false, 0x20, false},
    {"locked.txt", "LOCKED.TXT", nullptr, true, 0x21, false},  // read-only from the mode
    {"garbage.txt", "GARBAGE.TXT", "garbage", false, 0x20, false},
};

// Makes the cases' files in `d`: file k holds k + 1 bytes and was last written on day k + 1 of
// May 1999, k hours and 2k minutes past noon.
void make_stored_cases(const TempDir& d) {
  require_program("setfattr", "attr");
  for (std::size_t k = 0; k < std::size(stored_cases); ++k) {
    const StoredCase& c = stored_cases[k];
    const fs::path path = d / c.file;
    write_file(path, std::string(k + 1, 'x'));
    if (c.stored != nullptr) {
      const std::string command = std::string("setfattr -n user.DOSATTRIB -v '\"") + c.stored +
                                  "\"' '" + path.string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const int day = static_cast<int>(k) + 1;
    ASSERT_NO_FATAL_FAILURE(
        set_mtime(path, local_time(1999, 5, day, 12 + day - 1, 2 * (day - 1), 0)));
    if (c.read_only_mode) fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  }
}

// A file whose byte is not archive alone may have its size and time left unread by the listing;
// asked for, they are the file's own, and the listing of DirectoryEntry shows them read. Every
// other file is listed in full.
TEST(HostVolume, AFileNotArchiveAloneHasItsSizeAndTimeReadWhenAskedFor) {
  TempDir d;
  ASSERT_NO_FATAL_FAILURE(make_stored_cases(d));
  auto volume = open_volume(d.path);
  const auto packed = volume->list_packed("");
  ASSERT_TRUE(packed);
  const auto listed = volume->list("");
  ASSERT_TRUE(listed);
  std::size_t unread = 0;
  for (std::size_t k = 0; k < std::size(stored_cases); ++k) {
    const StoredCase& c = stored_cases[k];
    const int day = static_cast<int>(k) + 1;
    const auto [date, time] = dos_stamp(1999, 5, day, 12 + day - 1, 2 * (day - 1), 0);
    // Each file is told by its size, as the listing of DirectoryEntry gives it (read in full
    // or asked for); its time shows it was asked for the right file.
    const DirectoryEntry* entry = nullptr;
    for (const DirectoryEntry& e : *listed)
      if (e.size == k + 1) entry = &e;
    ASSERT_TRUE(entry) << c.file;
    EXPECT_EQ(entry->attribute, c.attribute) << c.file;
    EXPECT_EQ(entry->date, date) << c.file;
    EXPECT_EQ(entry->time, time) << c.file;
    if (c.alias != nullptr) {
      EXPECT_EQ(entry->name, c.alias) << c.file;
    }
    std::size_t at = packed->size();
    for (std::size_t i = 0; i < packed->size(); ++i)
      if (packed->name(i) == entry->name) at = i;
    ASSERT_LT(at, packed->size()) << c.file;
    EXPECT_EQ(packed->attribute(at), c.attribute) << c.file;
    if (!c.may_be_unread) {
      EXPECT_FALSE(packed->unread(at)) << c.file;
    }
    if (packed->unread(at)) {
      ++unread;
      const auto details =
          volume->read_unread("", entry->name, packed->unread_key(at), packed->kept().get());
      ASSERT_TRUE(details) << c.file;
      EXPECT_EQ(details->size, k + 1) << c.file;
      EXPECT_EQ(details->date, date) << c.file;
      EXPECT_EQ(details->time, time) << c.file;
    } else {
      EXPECT_EQ((*packed)[at].size, k + 1) << c.file;
      EXPECT_EQ((*packed)[at].date, date) << c.file;
      EXPECT_EQ((*packed)[at].time, time) << c.file;
    }
  }
  // This drive has no file system mounted below it, is not remote, and keeps user.DOSATTRIB:
  // each file whose byte is not archive alone was left unread.
  EXPECT_EQ(unread, 5u);
  // A name the directory does not hold as a file.
  EXPECT_FALSE(volume->read_unread("", "MISSING.TXT", 0, packed->kept().get()));
}

// A file changed after it was listed gives its size and time as they are when asked for; one
// removed gives nothing.
TEST(HostVolume, AFileChangedOrRemovedAfterItsListingIsReadAsItIsNow) {
  TempDir d;
  write_file(d / "grows.txt", "12");
  write_file(d / "goes.txt", "123");
  set_dosattrib(d / "grows.txt", "0x0");
  set_dosattrib(d / "goes.txt", "0x0");
  auto volume = open_volume(d.path);
  const auto packed = volume->list_packed("");
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->size(), 2u);
  ASSERT_TRUE(packed->unread(0) && packed->unread(1));
  write_file(d / "grows.txt", "123456789");
  ASSERT_NO_FATAL_FAILURE(set_mtime(d / "grows.txt", local_time(2001, 2, 3, 4, 5, 6)));
  fs::remove(d / "goes.txt");
  const auto grown =
      volume->read_unread("", "GROWS.TXT", packed->unread_key(1), packed->kept().get());
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->size, 9u);
  const auto [date, time] = dos_stamp(2001, 2, 3, 4, 5, 6);
  EXPECT_EQ(grown->date, date);
  EXPECT_EQ(grown->time, time);
  EXPECT_FALSE(volume->read_unread("", "GOES.TXT", packed->unread_key(0), packed->kept().get()));
}

// A directory's time and date, and its read-only bit where it comes from the mode (the key says
// so), are read by one statx of it when asked for, at any depth; one gone, made a file or a link
// since gives nothing; a stored read-only bit (no key) is not taken from the mode.
TEST(HostVolume, ADirectoryLeftUnreadHasItsTimeAndModeReadWhenAskedFor) {
  TempDir d;
  fs::create_directories(d / "open" / "locked");
  fs::create_directories(d / "goes");
  fs::create_directories(d / "filed");
  fs::create_directories(d / "linked");
  ASSERT_NO_FATAL_FAILURE(set_mtime(d / "open", local_time(1999, 5, 1, 12, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(set_mtime(d / "open" / "locked", local_time(2003, 7, 9, 8, 30, 14)));
  fs::permissions(d / "open" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto volume = open_volume(d.path);
  fs::remove(d / "goes");
  fs::remove(d / "filed");
  write_file(d / "filed");
  fs::remove(d / "linked");
  fs::create_directory_symlink(d / "open", d / "linked");
  struct Case {
    const char* locator;
    std::uint8_t listed;
    std::uint16_t key;
    bool found;
    std::uint8_t attribute;
    std::pair<std::uint16_t, std::uint16_t> stamp;  // date, time
  };
  const Case cases[] = {
      {"open", 0x10, 1, true, 0x10, dos_stamp(1999, 5, 1, 12, 0, 0)},
      {"open/locked", 0x10, 1, true, 0x11, dos_stamp(2003, 7, 9, 8, 30, 14)},
      {"open/locked", 0x12, 0, true, 0x12, dos_stamp(2003, 7, 9, 8, 30, 14)},
      {"open/locked", 0x13, 0, true, 0x13, dos_stamp(2003, 7, 9, 8, 30, 14)},
      {"goes", 0x10, 1, false, 0, {}},
      {"filed", 0x10, 1, false, 0, {}},
      {"linked", 0x10, 1, false, 0, {}},
      {"open/none", 0x10, 1, false, 0, {}},
      {"", 0x10, 1, false, 0, {}},
  };
  for (const Case& c : cases) {
    const auto details = volume->read_unread_directory(c.locator, c.listed, c.key);
    ASSERT_EQ(details.has_value(), c.found) << c.locator;
    if (!details) continue;
    EXPECT_EQ(details->attribute, c.attribute) << c.locator;
    EXPECT_EQ(details->date, c.stamp.first) << c.locator;
    EXPECT_EQ(details->time, c.stamp.second) << c.locator;
  }
  fs::permissions(d / "open" / "locked", fs::perms::owner_all);
}

// Where a drive's files may be left unread, its directories' times and modes are left unread too,
// and the listing of DirectoryEntry (a drive marked "network:" lists through it) shows them read;
// on a file system that is not known to give every directory the root's device (overlayfs
// here), every directory is read in full as before.
TEST(HostVolume, ADirectoryIsLeftUnreadOnlyOnAFileSystemOfOneDevice) {
  TempDir d;
  fs::create_directories(d / "drive" / "locked");
  fs::create_directories(d / "drive" / "stored");
  set_dosattrib(d / "drive" / "stored", "0x12");
  ASSERT_NO_FATAL_FAILURE(set_mtime(d / "drive" / "locked", local_time(2002, 3, 4, 5, 6, 8)));
  ASSERT_NO_FATAL_FAILURE(set_mtime(d / "drive" / "stored", local_time(2003, 4, 5, 6, 7, 10)));
  fs::permissions(d / "drive" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const auto locked_stamp = dos_stamp(2002, 3, 4, 5, 6, 8);
  const auto stored_stamp = dos_stamp(2003, 4, 5, 6, 7, 10);
  const auto check = [&](Volume& volume, bool left_unread) -> std::string {
    const auto packed = volume.list_packed("");
    if (!packed || packed->size() != 2) return "packed listing";
    if (packed->unread_directory(0) != left_unread || packed->unread_directory(1) != left_unread)
      return left_unread ? "not left unread" : "left unread";
    if (packed->attribute(1) != 0x12) return "stored byte as listed";
    const auto listed = volume.list("");
    if (!listed || listed->size() != 2) return "listing";
    const DirectoryEntry& locked = (*listed)[0];
    const DirectoryEntry& stored = (*listed)[1];
    if (locked.name != "LOCKED" || locked.attribute != 0x11) return "LOCKED's byte";
    if (locked.date != locked_stamp.first || locked.time != locked_stamp.second)
      return "LOCKED's time";
    if (stored.name != "STORED" || stored.attribute != 0x12) return "STORED's byte";
    if (stored.date != stored_stamp.first || stored.time != stored_stamp.second)
      return "STORED's time";
    return "";
  };
  {
    // Let go of (its workers joined) before the child is forked: a child of a process with
    // threads may start none of its own under ThreadSanitizer.
    auto local = open_volume(d / "drive");
    EXPECT_EQ(check(*local, true), "");
  }
  fs::create_directories(d / "upper");
  fs::create_directories(d / "work");
  fs::create_directories(d / "merged");
  in_mount_namespace([&]() -> std::string {
    const std::string options = "lowerdir=" + (d / "drive").string() +
                                ",upperdir=" + (d / "upper").string() +
                                ",workdir=" + (d / "work").string();
    if (mount("overlay", (d / "merged").c_str(), "overlay", 0, options.c_str()) != 0)
      return "needs root: cannot mount an overlay";
    auto overlay = open_volume(d / "merged");
    return check(*overlay, false);
  });
  fs::permissions(d / "drive" / "locked", fs::perms::owner_all);
}

// Where a file system is mounted below the drive's root, a file's attribute call could cross a
// mount unseen: every file is listed in full, as before.
TEST(HostVolume, ADriveWithAMountBelowItsRootReadsEveryFileInFull) {
  TempDir d;
  fs::create_directories(d / "mnt");
  write_file(d / "zero.txt", "1234");
  set_dosattrib(d / "zero.txt", "0x0");
  in_mount_namespace([&]() -> std::string {
    if (mount("tmpfs", (d / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      return "needs root: cannot mount a tmpfs";
    auto volume = open_volume(d.path);
    const auto packed = volume->list_packed("");
    if (!packed || packed->size() != 2) return "root listing";
    if (packed->name(1) != "ZERO.TXT" || packed->attribute(1) != 0x00) return "zero.txt";
    if (packed->unread(1)) return "left unread below a mount point";
    if ((*packed)[1].size != 4) return "size";
    return "";
  });
}

// A directory mounted over after the drive listed it and its parent, whose parent is listed
// again after the mount, is read in full as a mount point (which lists as empty), not left unread
// with the attribute of the root mounted there; so is one on a drive opened after the mount.
// (Listed before, its parent's listing again is read anew, whatever a read-ahead holds.)
TEST(HostVolume, ADirectoryMountedOverDuringARunIsReadAsAMountPoint) {
  TempDir d;
  fs::create_directories(d / "a" / "b");
  fs::create_directories(d / "a" / "c");
  write_file(d / "a" / "b" / "under.txt");
  set_dosattrib(d / "a" / "b", "0x10");
  in_mount_namespace([&]() -> std::string {
    auto before = open_volume(d.path);
    if (!before->list_packed("") || !before->list_packed("a")) return "listed before";
    if (mount("tmpfs", (d / "a" / "b").c_str(), "tmpfs", 0, nullptr) != 0)
      return "needs root: cannot mount a tmpfs";
    auto after = open_volume(d.path);
    for (Volume* volume : {before.get(), after.get()}) {
      const auto packed = volume->list_packed("a");
      if (!packed || packed->size() != 2) return "listing of a";
      if (packed->name(0) != "B" || packed->name(1) != "C") return "names in a";
      if (packed->unread(0)) return "the mount point was left unread";
      if ((*packed)[0].locator != "a/b/") return "the mount point's locator";
      if ((*packed)[0].attribute != 0x10) return "the mount point's byte";
      if ((*packed)[1].locator != "a/c") return "a/c";
      const auto inside = volume->list((*packed)[0].locator);
      if (!inside || !inside->empty()) return "the mount point lists as empty";
    }
    return "";
  });
}

// A file with a file bind-mounted over it is left out, whatever attribute either holds.
TEST(HostVolume, AFileMountedOverIsLeftOut) {
  TempDir d;
  fs::create_directories(d / "drive");
  write_file(d / "drive" / "under.txt", "12");
  write_file(d / "drive" / "plain.txt", "1");
  write_file(d / "over.txt", "123456");
  set_dosattrib(d / "drive" / "under.txt", "0x0");
  set_dosattrib(d / "drive" / "plain.txt", "0x0");
  set_dosattrib(d / "over.txt", "0x1");
  in_mount_namespace([&]() -> std::string {
    if (mount((d / "over.txt").c_str(), (d / "drive" / "under.txt").c_str(), nullptr, MS_BIND,
              nullptr) != 0)
      return "needs root: cannot bind-mount a file";
    auto volume = open_volume(d / "drive");
    const auto listed = volume->list("");
    if (!listed) return "no listing";
    if (names_of(*listed) != Names{"PLAIN.TXT"}) return "the file mounted over is listed";
    if ((*listed)[0].size != 1) return "size of PLAIN.TXT";
    return "";
  });
}

TEST(HostVolume, SizesOf4GiBAndMoreStoreAllOnes) {
  TempDir d;
  const std::pair<const char*, std::uint64_t> files[] = {
      {"small", 3221225472u}, {"limit", 4294967295u}, {"four", 4294967296u}, {"five", 5368709120u}};
  for (const auto& [name, size] : files) {
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / name, size));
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
  const timespec times[2] = {{0, UTIME_OMIT}, {local_time(1994, 7, 27, 13, 45, 30), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "old.txt").c_str(), times, 0), 0);
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)[0].date, (14 << 9) | (7 << 5) | 27);
  EXPECT_EQ((*root)[0].time, (13 << 11) | (45 << 5) | 15);
}

TEST(HostVolume, AGoneDirectoryListsAsEmptyAGoneRootFails) {
  auto holder = std::make_unique<TempDir>();
  const fs::path root_path = holder->path / "drive";
  fs::create_directories(root_path / "sub");
  auto volume = open_volume(root_path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  fs::remove(root_path / "sub");
  const auto gone = volume->list((*root)[0].locator);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  EXPECT_TRUE(volume->free_space());
  fs::remove(root_path);
  EXPECT_FALSE(volume->list(""));
  EXPECT_FALSE(volume->list("sub"));
  EXPECT_FALSE(volume->free_space());
}

void deeper_than_a_linux_path(int depth);

// Directories far enough down that their path below the drive's root is longer than Linux
// takes in one call (4096 bytes) hold their files like any other.
TEST(HostVolume, ADirectoryDeeperThanALinuxPathIsListed) {
  // Past a Linux path, and past 65,535 bytes, where a listing keeps a locator's length apart.
  for (const int depth : {20, 270}) {
    deeper_than_a_linux_path(depth);
    if (HasFatalFailure()) return;
  }
}

void deeper_than_a_linux_path(int depth) {
  TempDir d;
  const std::string long_name(250, 'd');
  int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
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
    const auto listed = volume->list(locator);
    ASSERT_TRUE(listed && listed->size() == 1) << level;
    locator = listed->front().locator;
  }
  EXPECT_EQ(locator.size(), static_cast<std::size_t>(depth) * (long_name.size() + 1) - 1);
  const auto bottom = volume->list(locator);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(names_of(*bottom), Names{"DEEP.TXT"});
  // std::filesystem cannot remove what lies beyond a Linux path; rm goes down by descriptors.
  EXPECT_EQ(std::system(("rm -rf '" + d.path.string() + "'").c_str()), 0);
}

// A subdirectory whose locator is just short of, at, or just past the length where a listing
// keeps a locator's length apart (65,535 bytes), and the files beside it, holding attributes
// other than 20h: each is listed as what it is, the subdirectory with its whole locator, the
// files with their sizes, and the subdirectory lists its own file.
TEST(HostVolume, ALocatorAtTheLongFormsLengthIsKeptWhole) {
  for (const std::size_t length : {65533u, 65534u, 65535u, 65536u}) {
    SCOPED_TRACE(length);
    TempDir d;
    // 261 levels of 250 bytes, then one whose name brings the locator to `length`.
    const std::string long_name(250, 'd');
    const std::size_t last = length - (261 * 251);
    int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
    std::string locator;
    for (int level = 0; level <= 261; ++level) {
      const std::string name = level < 261 ? long_name : std::string(last, 'e');
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      if (level == 261) {
        for (const char* file : {"a.txt", "z.txt"}) {
          const int f = openat(fd, file, O_CREAT | O_WRONLY, 0644);
          ASSERT_GE(f, 0);
          ASSERT_EQ(ftruncate(f, 77), 0);
          ASSERT_EQ(fsetxattr(f, "user.DOSATTRIB", "0x0", 3, 0), 0);
          close(f);
        }
      }
      const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = below;
      ASSERT_GE(fd, 0);
      locator += (level == 0 ? "" : "/") + name;
    }
    ASSERT_EQ(locator.size(), length);
    const int f = openat(fd, "in.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(ftruncate(f, 5), 0);
    ASSERT_EQ(fsetxattr(f, "user.DOSATTRIB", "0x21", 4, 0), 0);
    close(f);
    // The deepest directory's own time, which a listing may leave to be read when asked for.
    const timespec written[2] = {{0, UTIME_OMIT}, {local_time(2003, 4, 5, 6, 7, 8), 0}};
    ASSERT_EQ(futimens(fd, written), 0);
    const auto [bottom_date, bottom_time] = dos_stamp(2003, 4, 5, 6, 7, 8);
    close(fd);
    auto volume = open_volume(d.path);
    std::string at;
    std::string dos_path = "C:";  // the same directories by their 8.3 names
    for (int level = 0; level < 261; ++level) {
      const auto listed = volume->list(at);
      ASSERT_TRUE(listed && listed->size() == 1) << level;
      at = listed->front().locator;
      dos_path += "\\" + listed->front().name;
    }
    const auto parent = volume->list(at);
    ASSERT_TRUE(parent);
    ASSERT_EQ(parent->size(), 3u);
    EXPECT_EQ((*parent)[0].name, "A.TXT");
    EXPECT_EQ((*parent)[0].size, 77u);
    EXPECT_EQ((*parent)[0].attribute, 0x00);
    EXPECT_TRUE((*parent)[0].locator.empty());
    EXPECT_EQ((*parent)[1].attribute, 0x10);
    EXPECT_EQ((*parent)[1].locator, locator);
    EXPECT_EQ((*parent)[2].name, "Z.TXT");
    EXPECT_EQ((*parent)[2].size, 77u);
    EXPECT_TRUE((*parent)[2].locator.empty());
    const auto bottom = volume->list((*parent)[1].locator);
    ASSERT_TRUE(bottom);
    ASSERT_EQ(names_of(*bottom), Names{"IN.TXT"});
    EXPECT_EQ((*bottom)[0].size, 5u);
    EXPECT_EQ((*bottom)[0].attribute, 0x21);
    // Through the DOS services, whose listings keep the locators in their own way.
    DriveMap map;
    map[3] = open_volume(d.path);
    DosServices dos(std::move(map));
    for (const char* file : {"\\A.TXT", "\\Z.TXT"}) {
      ASSERT_FALSE(dos.search_first(dos_path + file, 0x37).empty()) << file;
      EXPECT_EQ(dos.transfer_size(), 77u) << file;
      EXPECT_EQ(dos.get_transfer_area().bytes[TransferArea::attribute_offset], 0x00) << file;
    }
    const std::string inside = dos_path + "\\" + (*parent)[1].name + "\\IN.TXT";
    ASSERT_FALSE(dos.search_first(inside, 0x37).empty());
    EXPECT_EQ(dos.transfer_size(), 5u);
    // The deepest directory's record: its byte, its time and date, by the listing and by a search.
    EXPECT_EQ((*parent)[1].date, bottom_date);
    EXPECT_EQ((*parent)[1].time, bottom_time);
    ASSERT_FALSE(dos.search_first(dos_path + "\\" + (*parent)[1].name, 0x37).empty());
    const auto& area = dos.get_transfer_area().bytes;
    EXPECT_EQ(area[TransferArea::attribute_offset], 0x10);
    EXPECT_EQ(area[22] | area[23] << 8, bottom_time);
    EXPECT_EQ(area[24] | area[25] << 8, bottom_date);
    ASSERT_FALSE(dos.search_first(dos_path + "\\*.*", 0x37).empty());
    EXPECT_EQ(dos.search_next(), (*parent)[1].name);
    const auto& stepped = dos.get_transfer_area().bytes;
    EXPECT_EQ(stepped[22] | stepped[23] << 8, bottom_time);
    EXPECT_EQ(stepped[24] | stepped[25] << 8, bottom_date);
    volume.reset();
    // std::filesystem cannot remove what lies beyond a Linux path; rm goes down by descriptors.
    EXPECT_EQ(std::system(("rm -rf '" + d.path.string() + "'").c_str()), 0);
  }
}

TEST(HostVolume, AnUnreadableDirectoryListsAsEmpty) {
  TempDir d;
  fs::create_directory(d / "closed");
  write_file(d / "closed" / "file.txt");
  fs::permissions(d.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(d / "closed", fs::perms::none);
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
    write_file(d / "mnt" / "inside.txt");
    std::string error;
    auto volume = open_host_directory(d.path.string(), false, error);
    if (!volume) return error;
    const auto root = volume->list("");
    if (!root || names_of(*root) != Names{"FILE.TXT", "MNT"}) return "root listing";
    if ((*root)[1].attribute != 0x10) return "mount point attribute";
    const auto inside = volume->list((*root)[1].locator);
    if (!inside || !inside->empty()) return "mount point not empty";
    if (!volume->list("mnt") || !volume->list("mnt")->empty()) return "crossed by locator";
    return "";
  });
}

// A file bind-mounted over another is left out as a mount point is, whatever attribute the file
// bound there holds, at the root and deeper down, listed again and packed, on drives opened
// before the binds were made and after, by every way of naming the drive's root, on one whose
// root was listed before the binds, and where the mount table cannot be read; a directory bound
// under the drive lists as an empty directory.
TEST(HostVolume, FilesBoundOverOthersAreLeftOut) {
  TempDir top;
  TempDir outside;
  // The drive's root has a blank, a tab and a backslash in its name, which the mount table
  // writes escaped, and is also opened through a link and by a path with "." and "//" in it.
  const fs::path root = top / "drive one\t\\two";
  fs::create_directories(root / "sub" / "deep");
  fs::create_directories(root / "bound");
  fs::create_directory_symlink(root, top / "link");
  fs::create_directories(outside / "inside");
  write_file(outside / "inside" / "f.txt", "123");
  set_dosattrib(outside / "inside" / "f.txt", "0x0");
  write_file(root / "kept.txt", "12");
  write_file(root / "sub" / "deep" / "kept.txt", "1234");
  std::vector<std::pair<fs::path, fs::path>> binds;  // source, target
  int k = 0;
  for (const char* form : {"0x0", "0x21", "0x20", "0x22", ""}) {
    for (const fs::path& at : {root, root / "sub" / "deep"}) {
      const std::string name = "o" + std::to_string(k++) + ".txt";
      write_file(at / name, "under");
      set_dosattrib(at / name, "0x0");
      write_file(outside / name, std::string(static_cast<std::size_t>(100 + k), 'x'));
      if (*form != '\0') set_dosattrib(outside / name, form);
      binds.emplace_back(outside / name, at / name);
    }
  }
  binds.emplace_back(outside / "inside", root / "bound");
  const std::vector<std::string> ways = {root.string(), (top / "link").string(),
                                         (top / "link").string() + "/./sub/..//",
                                         root.string() + "/"};
  in_mount_namespace([&]() -> std::string {
    // Drives opened before the binds are made, and opened after.
    std::vector<std::unique_ptr<Volume>> volumes;
    std::string error;
    for (const std::string& way : ways) {
      volumes.push_back(open_host_directory(way, false, error));
      if (!volumes.back()) return error;
    }
    // And one whose root was listed before: what is mounted during a run is left out when the
    // root is listed again (a read-ahead may hold what it read of the others before).
    auto listed_before = open_host_directory(root.string(), false, error);
    if (!listed_before) return error;
    if (!listed_before->list("")) return "listed before";
    for (const auto& [source, target] : binds)
      if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "skip: cannot bind-mount";
    for (const std::string& way : ways) {
      volumes.push_back(open_host_directory(way, false, error));
      if (!volumes.back()) return error;
    }
    for (int round = 0; round < 2; ++round) {
      const auto listed = listed_before->list("");
      if (!listed || names_of(*listed) != (Names{"BOUND", "KEPT.TXT", "SUB"}))
        return "root listed again";
    }
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      Volume& volume = *volumes[v];
      const std::string which = " of drive " + std::to_string(v);
      for (int round = 0; round < 2; ++round) {
        const auto listed = volume.list("");
        if (!listed || names_of(*listed) != (Names{"BOUND", "KEPT.TXT", "SUB"}))
          return "root listing" + which;
        if ((*listed)[0].attribute != 0x10 || (*listed)[1].size != 2) return "root entries" + which;
        const auto bound = volume.list("bound");
        if (!bound || !bound->empty()) return "bound directory not empty" + which;
        const auto deep = volume.list("sub/deep");
        if (!deep || names_of(*deep) != Names{"KEPT.TXT"} || (*deep)[0].size != 4)
          return "deep listing" + which;
        const auto packed = volume.list_packed("sub/deep");
        if (!packed || packed->size() != 1) return "deep packed listing" + which;
      }
    }
    // Where the mount table reads empty (a confined /proc), the same.
    const std::string table = "/proc/" + std::to_string(getpid()) + "/mountinfo";
    if (mount("/dev/null", table.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      auto empty_table = open_host_directory(root.string(), false, error);
      if (!empty_table) return error;
      const auto listed = empty_table->list("");
      if (!listed || names_of(*listed) != (Names{"BOUND", "KEPT.TXT", "SUB"}))
        return "root listing with an empty mount table";
      umount(table.c_str());
    }
    // Where the mount table cannot be read (no /proc, as in some containers), the same.
    if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) return "";
    auto without_proc = open_host_directory(root.string(), false, error);
    if (!without_proc) return error;
    const auto listed = without_proc->list("");
    if (!listed || names_of(*listed) != (Names{"BOUND", "KEPT.TXT", "SUB"}))
      return "root listing without /proc";
    const auto deep = without_proc->list("sub/deep");
    if (!deep || names_of(*deep) != Names{"KEPT.TXT"}) return "deep listing without /proc";
    return "";
  });
}

TEST(HostVolume, ReadsTheFatDriversAttributes) {
  TempDir d;
  const fs::path image = d / "fat.img";
  require_program("mkfs.fat", "dosfstools");
  require_program("mcopy", "mtools");
  require_program("mount", "mount");
  ASSERT_EQ(std::system(("mkfs.fat -C '" + image.string() + "' 1440 >/dev/null").c_str()), 0);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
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
    auto volume = open_host_directory((d / "mnt").string(), false, error);
    if (!volume) return error;
    const auto root = volume->list("");
    if (!root) return "no listing";
    const auto* ro = find(*root, "RO.TXT");
    const auto* hid = find(*root, "HID");
    if (!ro || ro->attribute != 0x01) return "RO.TXT attribute";
    if (ro->size != 2) return "RO.TXT size";  // "x" and its line end
    if (!hid || hid->attribute != 0x12) return "HID attribute";
    return "";
  });
}

// Every directory a depth-first walk enters (hidden and system ones not), with its names.
void walk(Volume& volume, const std::string& locator, const std::string& path,
          std::vector<std::pair<std::string, Names>>& seen) {
  const auto listing = volume.list(locator);
  ASSERT_TRUE(listing) << path;
  seen.emplace_back(path, names_of(*listing));
  for (const auto& e : *listing)
    if ((e.attribute & 0x16) == 0x10) walk(volume, e.locator, path + "\\" + e.name, seen);
}

// The calling thread, and the workers it starts, run on the first `count` of its processors
// (all of them: 0) until the end of the scope: the read-ahead's workers and whether the walk reads
// ahead itself follow the processors a drive is read on.
class OnProcessors {
 public:
  explicit OnProcessors(int count) {
    CPU_ZERO(&before_);
    sched_getaffinity(0, sizeof before_, &before_);
    if (count == 0) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &fewer);
        ++taken;
      }
    sched_setaffinity(0, sizeof fewer, &fewer);
  }
  ~OnProcessors() { sched_setaffinity(0, sizeof before_, &before_); }
  OnProcessors(const OnProcessors&) = delete;
  OnProcessors& operator=(const OnProcessors&) = delete;

 private:
  cpu_set_t before_;  // the processors allowed before
};

TEST(HostVolume, ReadAheadGivesWhatAFreshReadGives) {
  TempDir d;
  std::vector<std::pair<std::string, Names>> expected;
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
      for (int f = 0; f <= b; ++f) write_file(d / an / bn / ("g" + std::to_string(f)));
      Names files;
      for (int f = 0; f <= b; ++f) files.push_back("G" + std::to_string(f));
      expected.emplace_back("\\A" + std::to_string(a) + "\\B" + std::to_string(b), files);
    }
  }
  // On all processors (a worker for each but one, up to sixteen; the walk reads ahead while it
  // waits unless processors are left idle), on two (one worker, and a walk that reads ahead
  // while it waits) and on one (no worker).
  for (const int processors : {0, 2, 1}) {
    const OnProcessors on(processors);
    auto volume = open_volume(d.path);
    for (int round = 0; round < 2; ++round) {
      std::vector<std::pair<std::string, Names>> seen;
      walk(*volume, "", "", seen);
      EXPECT_EQ(seen, expected) << "round " << round << " on processors " << processors;
    }
    // Out of the walk's order: deep first, then back up, then the same again.
    EXPECT_EQ(names_of(*volume->list("a3/b2")), (Names{"G0", "G1", "G2"}));
    EXPECT_EQ(names_of(*volume->list("a1")), (Names{"B0", "B1", "B2", "B3", "F.TXT"}));
    EXPECT_EQ(names_of(*volume->list("a3/b2")), (Names{"G0", "G1", "G2"}));
    EXPECT_EQ(names_of(*volume->list("hidden")), (Names{"NEVER"}));
  }
}

// Makes every thread that the calling process starts from now on fail to start, as a machine
// out of threads does (the kernel's answer to clone is EAGAIN); false where it cannot.
bool refuse_new_threads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(HostVolume, AMachineThatRefusesThreadsIsReadWithoutThem) {
  TempDir d;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 4; ++b) {
      const fs::path below = d / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
      fs::create_directories(below);
      write_file(below / "f.txt");
    }
  in_child([&]() -> std::string {
    if (!refuse_new_threads()) return "skip: no seccomp filter here";
    alarm(60);  // a read-ahead that waits for a thread never started ends here, not in a hang
    auto volume = open_volume(d.path);
    const auto root = volume->list("");
    if (!root || names_of(*root) != (Names{"A0", "A1", "A2", "A3", "A4"})) return "root";
    for (const auto& a : *root) {
      const auto inside = volume->list(a.locator);
      if (!inside || names_of(*inside) != (Names{"B0", "B1", "B2", "B3"})) return a.name;
      for (const auto& b : *inside) {
        const auto files = volume->list(b.locator);
        if (!files || names_of(*files) != Names{"F.TXT"}) return a.name + "\\" + b.name;
      }
    }
    return "";
  });
}

// Each reading thread keeps its scratch of names, entries and aliases from one directory to the
// next: a directory read after a larger one holds its own entries alone, each with its own size
// (a pipe among them left out), and the larger one read again is whole. On one processor every
// directory is read on the thread that asks.
TEST(HostVolume, ADirectoryReadAfterALargerOneHoldsOnlyItsOwn) {
  TempDir d;
  fs::create_directories(d / "big");
  fs::create_directories(d / "small");
  constexpr std::size_t count = 1500;  // its stages small enough to be kept for the next
  const auto numbered = [](const char* format, std::size_t i) {
    char text[16] = {};
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(i));
    return std::string(text);
  };
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / "big" / numbered("f%04u.txt", i), i));
  ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / "small" / "b.txt", 7));
  ASSERT_EQ(mkfifo((d / "small" / "pipe").c_str(), 0644), 0);
  ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / "small" / "a.txt", 5));
  const OnProcessors on(1);
  auto volume = open_volume(d.path);
  for (int round = 0; round < 2; ++round) {
    const auto big = volume->list("big");
    ASSERT_TRUE(big);
    ASSERT_EQ(big->size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ((*big)[i].name, numbered("F%04u.TXT", i)) << "round " << round;
      EXPECT_EQ((*big)[i].size, i) << (*big)[i].name;
    }
    const auto small = volume->list("small");
    ASSERT_TRUE(small);
    ASSERT_EQ(names_of(*small), (Names{"A.TXT", "B.TXT"})) << "round " << round;
    EXPECT_EQ((*small)[0].size, 5u);
    EXPECT_EQ((*small)[1].size, 7u);
  }
}

TEST(HostVolume, ALargeDirectoryKeepsEachEntryWithItsName) {
  TempDir d;
  constexpr int count = 1500;  // read in pieces on several workers
  for (int i = 0; i < count; ++i) {
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / ("f" + std::to_string(i)), i));
  }
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), static_cast<std::size_t>(count));
  for (const auto& e : *root) EXPECT_EQ(std::to_string(e.size), e.name.substr(1)) << e.name;
  EXPECT_TRUE(std::is_sorted(root->begin(), root->end(), [](const auto& a, const auto& b) {
    return a.name.substr(1) < b.name.substr(1);
  }));
}

// Large enough to be sorted in several runs that are then merged; the names share their first
// eight bytes, so that their order rests on the bytes after those, and are made out of order.
TEST(HostVolume, ALargeDirectoryIsInByteOrder) {
  TempDir d;
  constexpr int count = 20000;
  for (int k = 0; k < count; ++k) {
    const int i = (k * 7919) % count;  // 7919 is prime: every number once, scattered
    char name[32];
    std::snprintf(name, sizeof name, "shared prefix %05d.txt", i);
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(d / name, i));
  }
  auto volume = open_volume(d.path);
  const auto root = volume->list("");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < root->size(); ++k) ASSERT_EQ((*root)[k].size, k) << (*root)[k].name;
}

}  // namespace
}  // namespace vaultless
