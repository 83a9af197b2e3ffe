// The drive map: VAULTLESS_DRIVES entries, directories and images, the mounted file systems.

#include "platform/drive_map/drive_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/drive_map/drive_setting.h"
#include "platform/host/mount_table.h"
#include "support/host_tree.h"
#include "support/required_programs.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

// Takes the drive map from its setting text up to the DOS services built on it. The parser turns
// the text into numbered entries, and the loader opens a volume for each entry or fails with a
// message that quotes the entry at fault. Most tests build real targets in a temporary directory,
// load a setting that names them and compare the volumes or the exact message. The mount table
// tests work on text alone, and the last test reads the same files through a local and a remote
// drive.
TEST(DriveMap, ParsesItsEntries) {
  std::string error;
  const auto good =
      parse_drive_setting("C=/srv/data;d=cdrom:/media/cd;;E=network:/n;Z=x.img;", error);
  ASSERT_TRUE(good) << error;
  // The text has six fields between semicolons, and two of them are empty: the one in ";;" and the
  // one after the last semicolon. Both are skipped without an error.
  ASSERT_EQ(good->size(), 4u);
  // Drives are numbered from A = 1, so C is 3, a lower-case d is 4 and Z is 26.
  EXPECT_EQ((*good)[0].drive, 3);
  EXPECT_EQ((*good)[0].path, "/srv/data");
  EXPECT_FALSE((*good)[0].remote);
  EXPECT_EQ((*good)[1].drive, 4);
  EXPECT_EQ((*good)[1].path, "/media/cd");
  // A "cdrom:" or "network:" in front of the path marks the drive remote and is taken off the
  // stored path.
  EXPECT_TRUE((*good)[1].remote);
  EXPECT_TRUE((*good)[2].remote);
  EXPECT_EQ((*good)[3].drive, 26);
  // An empty setting is a success that holds no entries, which callers can tell from the empty
  // optional of a failure.
  EXPECT_TRUE(parse_drive_setting("", error)->empty());

  struct Bad {
    const char* setting;
    const char* message;
  };
  // The message quotes the entry as it was typed but names a drive in upper case: "c=/b" is quoted
  // with its small c, while the drive given twice is "C:".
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
    // Cleared so that the message of the row before cannot pass for this one's.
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
  require_program("mkfs.fat", "dosfstools");
  // With -C mkfs.fat creates the file itself, here 1440 KiB long. The quotes keep a temporary path
  // with blanks in one piece.
  ASSERT_EQ(std::system(("mkfs.fat -C '" + image.string() + "' 1440 >/dev/null").c_str()), 0);
  // C and D share one directory, E and F one image, so the prefix alone accounts for any
  // difference between the two drives of a pair.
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
  // The empty locator is the root, and the host's "x.txt" is listed under its upper-case DOS name.
  EXPECT_EQ(names_of(*drives->at(3)->list("")), Names{"X.TXT"});
  EXPECT_TRUE(drives->at(6)->free_space());

  // An empty setting gives no drives at all. A null one means that the setting is absent, and then
  // the root becomes C.
  EXPECT_TRUE(load_drive_map("", error)->empty());

  write_file(d / "text.img", "not a disk");
  // Each pair is a setting and the entry its message must quote. In the last one C is good and D
  // is not: the load as a whole fails, and D is the entry named.
  const std::pair<std::string, std::string> bad[] = {
      {"C=" + (d / "missing").string(), "C=" + (d / "missing").string()},
      {"C=/dev/null", "C=/dev/null"},
      {"C=" + (d / "c").string() + ";D=" + (d / "text.img").string(),
       "D=" + (d / "text.img").string()},
  };
  for (const auto& [setting_text, entry] : bad) {
    error.clear();
    EXPECT_FALSE(load_drive_map(setting_text.c_str(), error)) << setting_text;
    // Only the start is compared here, which shows that the right entry is blamed whatever the
    // reason after it says.
    EXPECT_TRUE(error.starts_with("VAULTLESS_DRIVES entry \"" + entry + "\": ")) << error;
  }
}

// A path that exists but can be no drive is refused with what it is; "FILE@N" names what FILE
// is, since the error of the whole path ("No such file") would name nothing that is wrong. A
// FIFO is only looked at, never opened: nothing waits for a writer.
TEST(DriveMap, ATargetThatIsNoDriveIsNamedForWhatItIs) {
  TempDir d;
  const std::string dir = (d / "dir").string();
  const std::string fifo = (d / "fifo").string();
  const std::string socket_path = (d / "socket").string();
  const std::string empty = (d / "empty.img").string();
  fs::create_directories(dir);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Binding is what creates the socket's file, so the test needs no listen or accept.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address holds a path of fixed size. Strictly less leaves room for the closing zero byte,
  // which the copy below takes along with its size() + 1.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // No contents are given, so the file has the 0 bytes that its two messages report.
  write_file(empty);
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/null", "/dev/null is a character device, neither a directory nor a disk image"},
      {"/dev/zero", "/dev/zero is a character device, neither a directory nor a disk image"},
      {"/dev/null@1", "/dev/null is a character device, not a disk image: no partition 1"},
      {fifo, fifo + " is a FIFO, neither a directory nor a disk image"},
      {fifo + "@2", fifo + " is a FIFO, not a disk image: no partition 2"},
      {socket_path, socket_path + " is a socket, neither a directory nor a disk image"},
      {dir + "@1", dir + " is a directory, not a disk image: no partition 1"},
      {empty, empty + ": empty (0 bytes), not a disk image"},
      {empty + "@1", empty + ": empty (0 bytes), not a disk image"},
      // Not a partition number, or nothing there: the path as a whole does not exist.
      {dir + "@x", dir + "@x: No such file or directory"},
      {dir + "/absent@1", dir + "/absent@1: No such file or directory"},
  };
  for (const auto& [path, message] : cases) {
    std::string error;
    EXPECT_FALSE(load_drive_map(("C=" + path).c_str(), error)) << path;
    // The entry is quoted with its suffix while the reason may name the file without it:
    // "C=/dev/null@1" is followed by "/dev/null is a character device, not a disk image: no
    // partition 1".
    EXPECT_EQ(error, "VAULTLESS_DRIVES entry \"C=" + path + "\": " + message);
  }
  // This frees the descriptor; the socket's name stays in the directory until it is unlinked.
  close(listener);
}

TEST(DriveMap, ALongEntryIsRepeatedCutAndSaysSo) {
  // 128 KiB: an entry of that size once came back twice, in one line of 262 KB.
  const std::string a(131072, 'a');
  // A run of the letter C, so that a drive letter of 131072 bytes is refused for its length
  // although its first byte would be a good one.
  const std::string c(131072, 'C');
  const std::string e_acute = "\xC3\xA9";
  // Ends at exactly 1000 bytes, 500 characters of two bytes. After "C=/" a cut at 100 bytes would
  // keep 97 of them and split the 49th character, so the cut moves back to 99 bytes, 96 of them
  // accents. The path has one byte in front instead of three and also stops at 99, with 98 bytes
  // of accents.
  std::string accents;
  while (accents.size() < 1000) accents += e_acute;
  // The entry and its drive letter start with the same bytes, so one head serves for both. Their
  // full lengths still differ: 131072 for the letter, 131075 with "=/x" behind it.
  const std::string head_c(100, 'C');
  const std::string quote = "VAULTLESS_DRIVES entry \"";
  // The entry and the part named after it are cut separately, each with its own count. For "C=/"
  // and 131072 letters the entry keeps 3 + 97 bytes of 131075, and the path keeps 1 + 99 of
  // 131073.
  const std::pair<std::string, std::string> cases[] = {
      {"C=/" + a, quote + "C=/" + std::string(97, 'a') +
                      "\" (cut: the first 100 of 131075 bytes): /" + std::string(99, 'a') +
                      " (cut: the first 100 of 131073 bytes): File name too long"},
      {c + "=/x", quote + head_c + "\" (cut: the first 100 of 131075 bytes): \"" + head_c +
                      "\" (cut: the first 100 of 131072 bytes) is not a drive letter from A to Z"},
      {c, quote + head_c +
              "\" (cut: the first 100 of 131072 bytes): no \"=\" between drive "
              "letter and path"},
      // A cut that would fall inside a character falls before it.
      {"C=/" + accents, quote + "C=/" + accents.substr(0, 96) +
                            "\" (cut: the first 99 of 1003 bytes): /" + accents.substr(0, 98) +
                            " (cut: the first 99 of 1001 bytes): File name too long"},
      // 100 bytes are repeated whole.
      {"C=/" + std::string(97, 'a'), quote + "C=/" + std::string(97, 'a') + "\": /" +
                                         std::string(97, 'a') + ": No such file or directory"},
  };
  for (const auto& [setting, message] : cases) {
    std::string error;
    EXPECT_FALSE(load_drive_map(setting.c_str(), error));
    EXPECT_EQ(error, message);
  }
}

// The manual page tells the cut and the question marks as the program makes them, and its
// example of a refused entry is the program's message (its two lines joined).
TEST(DriveMap, TheManualPageDescribesTheMessages) {
  std::ifstream in(std::string(VAULTLESS_SOURCE_DIR) + "/man/vaultless.1");
  std::stringstream page;
  page << in.rdbuf();
  // If the page cannot be opened the text is empty, and the searches below fail instead of passing
  // unnoticed.
  const std::string text = page.str();
  // The number comes from the program's constant, so a changed limit fails here until the page is
  // changed as well. The \fI and \fP around N are the page's font marks.
  EXPECT_NE(text.find("(cut: the first " + std::to_string(echo_limit) + " of \\fIN\\fP bytes)"),
            std::string::npos);
  EXPECT_NE(text.find("longer than " + std::to_string(echo_limit) + " bytes"), std::string::npos);
  // The line break is part of the searched text, so rewrapping this sentence in the page breaks
  // the test even if its words stay.
  EXPECT_NE(text.find("a control character in it shows as\n.BR ? ."), std::string::npos);
  const auto start = text.find(".EX\nvaultless: VAULTLESS_DRIVES entry");
  // Must stop the test here: the offsets below are counted from start and mean nothing if the
  // example was not found.
  ASSERT_NE(start, std::string::npos);
  const auto end = text.find("\n.EE", start);
  // Skips the four characters of ".EX" and its line break, and stops before the line break in
  // front of ".EE".
  std::string example = text.substr(start + 4, end - start - 4);
  std::replace(example.begin(), example.end(), '\n', ' ');
  std::string error;
  EXPECT_FALSE(load_drive_map("C=/dev/null@1", error));
  // The page shows the line as the user sees it, with the program's name in front; the loader's
  // message does not contain that name.
  EXPECT_EQ(example, "vaultless: " + error);
}

TEST(DriveMap, ControlCharactersInAMessageAreShownAsQuestionMarks) {
  // ESC, BEL, TAB, DEL and CSI (U+009B in UTF-8) would reach the terminal on standard error; "é"
  // stays as it is.
  const std::string quote = "VAULTLESS_DRIVES entry \"";
  // A replaced character gives one question mark however many bytes it has: the two bytes of
  // U+009B become a single "?". What follows an ESC is printable and stays, so "[2J" is still
  // there. The literal is split after \x9b because a hex escape would otherwise take in the 2 as
  // well.
  const std::pair<std::string, std::string> cases[] = {
      {"\x07no equals\x1b[2J", quote + "?no equals?[2J\": no \"=\" between drive letter and path"},
      {"\x1b[31m=/x", quote + "?[31m=/x\": \"?[31m\" is not a drive letter from A to Z"},
      {"C=/x\xc2\x9b"
       "2J\xc3\xa9\x7f\t",
       quote + "C=/x?2J\xc3\xa9??\": /x?2J\xc3\xa9??: No such file or directory"},
  };
  for (const auto& [setting, message] : cases) {
    std::string error;
    EXPECT_FALSE(load_drive_map(setting.c_str(), error));
    EXPECT_EQ(error, message);
  }

  // A name read from inside an image: the parent that a VMDK snapshot's descriptor names.
  require_program("mkfs.fat", "dosfstools");
  require_program("qemu-img", "qemu-utils");
  TempDir d;
  // Holds two terminal sequences, one that sets a window title and one that clears the screen.
  // Single quotes in the commands below pass these bytes through the shell unchanged.
  const std::string parent = "par\x1b]0;x\x07\x1b[2J.vmdk";
  const std::string raw = (d / "raw.img").string();
  const std::string child = (d / "child.vmdk").string();
  ASSERT_EQ(std::system(("mkfs.fat -C '" + raw + "' 1440 >/dev/null").c_str()), 0);
  // Run inside the directory so that the child records its parent by the bare name. The parent has
  // to be converted first, since it is the child's backing file.
  ASSERT_EQ(std::system(("cd '" + d.path.string() +
                         "' && qemu-img convert -f raw -O vmdk raw.img '" + parent +
                         "' && qemu-img create -q -f vmdk -b '" + parent + "' -F vmdk child.vmdk")
                            .c_str()),
            0);
  // With the parent gone the child cannot be opened, and the message has to name the missing file.
  fs::remove(d / parent);
  std::string error;
  EXPECT_FALSE(load_drive_map(("C=" + child).c_str(), error));
  EXPECT_NE(error.find("par?]0;x??[2J.vmdk"), std::string::npos) << error;
  // Looks at the whole message, so a second, unfiltered mention of the name would be caught too.
  EXPECT_EQ(error.find_first_of("\x1b\x07"), std::string::npos) << error;
}

TEST(DriveMap, MountedFileSystemsThatHoldFiles) {
  // Rows in the form of Linux's mountinfo: the fourth field is the directory of the file system
  // that is mounted, the fifth the mount point, and the type follows the lone dash. Fields such as
  // "shared:5" before the dash may be absent.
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
  // System mounts, the tmpfs and the squashfs are left out, and so is /srv/bind, a subdirectory of
  // the device already mounted at /home. /media/usb has two rows and is listed once, \040 is read
  // as a blank, and the garbage line is ignored.
  EXPECT_EQ(file_system_mount_points(parse_mount_table(table)),
            (Names{"/", "/home", "/net/export", "/mnt/my disk", "/media/usb", "/media/cd"}));
  // In a chroot the mounts outside it are left out of the table, the root's among them.
  const std::string chroot =
      "40 39 0:21 / /proc rw,relatime - proc proc rw\n"
      "41 39 0:60 / /tmp rw,relatime - tmpfs tmpfs rw\n"
      "42 39 8:2 /srv /data rw,relatime - ext4 /dev/sda2 rw\n";
  // /data shows a subdirectory too, but no other row has its device, and it is kept. "/" is listed
  // although no row names it.
  EXPECT_EQ(file_system_mount_points(parse_mount_table(chroot)), (Names{"/", "/data"}));
  EXPECT_EQ(file_system_mount_points({}), (Names{"/"}));
}

// Drive numbers above 3 are left unchecked, since the mounts behind them would depend on the
// machine.
TEST(DriveMap, WithoutTheSettingTheRootIsC) {
  std::string error;
  const auto drives = load_drive_map(nullptr, error);
  ASSERT_TRUE(drives);
  ASSERT_TRUE(drives->contains(3));
  EXPECT_FALSE(drives->contains(1));
  EXPECT_FALSE(drives->contains(2));
}

// A directory as a local drive and as one the map marks remote: each file's size and time, its
// attribute stored other than 20h or none stored, reach the DOS services and the listings the
// same on both.
TEST(DriveMap, ADriveMarkedRemoteGivesItsFilesAsTheLocalOneDoes) {
  TempDir d;
  fs::create_directories(d / "c" / "sub");
  struct File {
    const char* name;    // under the drive's root
    const char* stored;  // user.DOSATTRIB; nullptr: none
    std::size_t size;    // bytes
    // what DOS must see: the stored value, or 20h where none is stored
    std::uint8_t attribute;
  };
  // The sizes all differ, so an entry that took another file's details would show up.
  const File files[] = {{"a.txt", "0x0", 3, 0x00},      {"b.txt", "0x21", 5, 0x21},
                        {"c.txt", "0x22", 7, 0x22},     {"d.txt", nullptr, 11, 0x20},
                        {"sub/e.txt", "0x0", 13, 0x00}, {"sub/f.txt", "0x20", 17, 0x20}};
  for (const File& f : files) {
    write_file(d / "c" / f.name, std::string(f.size, 'x'));
    if (f.stored != nullptr) set_dosattrib(d / "c" / f.name, f.stored);
    // Set last, because writing the contents would renew the modification time. UTIME_OMIT leaves
    // the access time alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {local_time(1999, 9, 9, 9, 9, 10), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d / "c" / f.name).c_str(), times, 0), 0);
  }
  const std::string setting = "C=" + (d / "c").string() + ";D=network:" + (d / "c").string();
  std::string error;
  auto drives = load_drive_map(setting.c_str(), error);
  ASSERT_TRUE(drives) << error;
  for (const DriveNumber drive : {DriveNumber{3}, DriveNumber{4}}) {
    Volume& volume = *drives->at(drive);
    for (const File& f : files) {
      std::string name = f.name;
      const std::string dir = name.starts_with("sub/") ? "sub" : "";
      // Drops "sub/", so "sub/e.txt" is looked up as E.TXT in the listing of "sub".
      if (!dir.empty()) name = name.substr(4);
      for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
      const auto listed = volume.list(dir);
      ASSERT_TRUE(listed);
      const DirectoryEntry* entry = find(*listed, name);
      ASSERT_TRUE(entry) << name;
      EXPECT_EQ(entry->size, f.size) << drive << " " << name;
      EXPECT_EQ(entry->attribute, f.attribute) << drive << " " << name;
      // A DOS date counts years from 1980, so 1999 is stored as 19, above four bits of month and
      // five of day.
      EXPECT_EQ(entry->date, (19 << 9) | (9 << 5) | 9) << drive << " " << name;
      // DOS keeps seconds in steps of two: 10 seconds are stored as 5.
      EXPECT_EQ(entry->time, (9 << 11) | (9 << 5) | 5) << drive << " " << name;
      const auto packed = volume.list_packed(dir);
      ASSERT_TRUE(packed);
      bool found = false;
      for (std::size_t i = 0; i < packed->size(); ++i) {
        if (packed->name(i) != name) continue;
        found = true;
        // A file the listing left unread (its byte not archive alone) gives its size when asked.
        const auto asked = packed->unread(i) ? volume.read_unread(dir, name, packed->unread_key(i),
                                                                  packed->kept().get())
                                             : std::optional<UnreadDetails>();
        if (packed->unread(i)) {
          ASSERT_TRUE(asked) << drive << " " << name;
        }
        // The size comes from the extra read if the entry was left unread, otherwise straight from
        // the packed listing. Both ways must give the same figure.
        EXPECT_EQ(asked ? asked->size : (*packed)[i].size, f.size) << drive << " " << name;
      }
      // Without this a name missing from the packed listing would pass, since the loop would have
      // compared nothing.
      EXPECT_TRUE(found) << name;
    }
  }
  // Takes the volumes over, so this has to follow the direct checks above; the map is not used
  // again.
  DosServices dos(std::move(*drives));
  for (const char letter : {'C', 'D'}) {
    for (const File& f : files) {
      std::string path = std::string(1, letter) + ":\\" + f.name;
      // "sub/e.txt" on C becomes "C:\SUB\E.TXT".
      for (char& ch : path) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
      // 37h asks for read-only, hidden, system, directory and archive entries, so the hidden c.txt
      // is found as well.
      ASSERT_FALSE(dos.search_first(path, 0x37).empty()) << path;
      EXPECT_EQ(dos.transfer_size(), f.size) << path;
      const auto& area = dos.get_transfer_area().bytes;
      EXPECT_EQ(area[TransferArea::attribute_offset], f.attribute) << path;
      // The size field starts with its low byte, and the sizes here are below 256, so that byte
      // holds the whole number.
      EXPECT_EQ(area[TransferArea::size_offset], f.size) << path;
    }
  }
}

}  // namespace
}  // namespace vaultless
