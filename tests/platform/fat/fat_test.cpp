// Real FAT images made with mkfs.fat and mtools, read back as drives; damaged copies of them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cluster_counts.h"
#include "platform/dos_services.h"
#include "platform/fat/boot_sector.h"
#include "platform/fat/disk_image.h"
#include "platform/fat/fat_volume.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory for one test's images, removed afterwards.
class FatImages : public ::testing::Test {
 protected:
  // The variables are set before any tool runs, because the shells started by sh() inherit them.
  void SetUp() override {
    // mtools reads no configuration of the machine, and stores times as UTC.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLSRC", "/dev/null", 1);
    ::setenv("TZ", "UTC", 1);
    // mkdtemp replaces the six X's in this buffer, so afterwards the string holds the name of the
    // directory that was really made.
    std::string pattern = (fs::temp_directory_path() / "fat_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // Runs after a failed test as well, so a failure leaves no images behind.
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command in the test's directory; a failure ends the test.
  static std::string sh(const std::string& command) {
    // Collects standard output alone. A command whose error text matters, such as fsck.fat's, has
    // to redirect it with 2>&1.
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // Called once the output is read to its end; it waits for the shell and yields its status.
    const int status = ::pclose(pipe);
    // The exit code has a meaning only after a normal exit, so that is asked first; death by a
    // signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
  }
  // Every sh() call starts a new shell in the test program's own directory, so each command needs
  // this prefix. The && keeps the command from running elsewhere if the change fails.
  std::string cd() const { return "cd '" + dir.string() + "' && "; }

  // A host file of the given size, filled with a letter.
  void host_file(const std::string& name, std::size_t size) const {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a tool reads it.
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
  }

  // The same tree on any image ("IMG" or "IMG@@OFFSET" as mtools names a partition).
  void fill(const std::string& image) const {
    const std::string i = cd() + "mcopy -i " + image + " ";
    // With 512-byte clusters the three sizes take two clusters, one cluster and none.
    host_file("a.txt", 1000);
    host_file("b.txt", 3);
    host_file("z.txt", 0);
    // Has to come before the copy: -m carries this time into README.TXT, where
    // expect_filled_tree() looks for it.
    sh("touch -d '2001-02-03 04:05:06' '" + (dir / "a.txt").string() + "'");
    sh(i + "-m a.txt ::README.TXT");
    sh(i + "b.txt ::NOARC.TXT");
    sh(i + "b.txt ::RO.TXT");
    sh(i + "b.txt ::HID.TXT");
    sh(i + "b.txt ::SYS.TXT");
    // Takes a slot in the middle of the root directory, which the deletion at the end turns into a
    // gap.
    sh(i + "z.txt ::GONE.TXT");
    // Stored with long-name entries in front of its short name, LONGFI~1.TEX, which is the one DOS
    // lists.
    sh(i + "a.txt '::Long file name.text'");
    sh(cd() + "mmd -i " + image + " ::DIR ::DIR/SUB ::HIDDEN ::BIG");
    sh(i + "b.txt ::DIR/INNER.DAT");
    sh(i + "a.txt ::DIR/SUB/DEEP.BIN");
    sh(i + "b.txt ::HIDDEN/SECRET.TXT");
    // Files of BIG alternate with clusters of other files, so its chain is not one run.
    for (int n = 0; n < 40; ++n) {
      // With "." and ".." the directory gets 42 entries. At 16 to a 512-byte cluster they fill
      // three: F0 to F13, F14 to F29 and F30 to F39.
      sh(i + "b.txt ::BIG/F" + std::to_string(n) + ".TXT");
      sh(i + "a.txt ::DIR/SUB/D" + std::to_string(n) + ".BIN");
    }
    // The copies carry the archive bit, 20h. Taking it away leaves NOARC.TXT at 00h, and adding a
    // bit gives 21h, 22h and 24h for the next three files.
    const std::string a = cd() + "mattrib -i " + image + " ";
    sh(a + "-a ::NOARC.TXT");
    sh(a + "+r ::RO.TXT");
    sh(a + "+h ::HID.TXT");
    sh(a + "+s ::SYS.TXT");
    sh(a + "+h ::HIDDEN");
    // Deleted last, so that no later file or directory can take the freed slot and hide the gap
    // from the listing tests.
    sh(cd() + "mdel -i " + image + " ::GONE.TXT");
  }

  // Free bytes as mdir reports them ("20 908 032 bytes free").
  std::uint64_t mtools_free_bytes(const std::string& image) const {
    const std::string out = sh(cd() + "mdir -i " + image + " ::");
    const std::size_t end = out.find(" bytes free");
    std::size_t start = end;
    // Walks back from the end of the number over digits, and over a blank only if a digit stands
    // before it. The grouping blanks of "20 908 032" are kept in the range, while the padding in
    // front of the 20 ends the walk.
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(out[start - 1])) ||
                         (out[start - 1] == ' ' && start > 1 &&
                          std::isdigit(static_cast<unsigned char>(out[start - 2])))))
      --start;
    std::string digits = out.substr(start, end - start);
    std::erase(digits, ' ');
    // std::stoull throws on an empty string, so a line without digits is turned into 0.
    return digits.empty() ? 0 : std::stoull(digits);
  }

  // Clusters in use and data clusters as fsck.fat counts them ("12/32000 clusters").
  std::pair<std::uint64_t, std::uint64_t> fsck_clusters(const std::string& command) const {
    const std::string out = sh(cd() + command + " 2>&1");
    // The line break in the pattern selects a line that ends in the cluster count. From there the
    // slash and then the blank are looked for backwards, so "12/32000" splits into 12 and 32000
    // whatever the file name before it holds.
    const std::size_t end = out.find(" clusters\n");
    const std::size_t slash = out.rfind('/', end);
    const std::size_t start = out.rfind(' ', slash);
    // Tested before the positions are used. The 0 and 0 returned instead cannot match a real
    // volume, so the caller's comparison fails.
    if (end == std::string::npos || slash == std::string::npos || start == std::string::npos)
      return {};
    return {std::stoull(out.substr(start + 1, slash - start - 1)),
            std::stoull(out.substr(slash + 1, end - slash - 1))};
  }

  // Stream buffer iterators copy the raw bytes, blanks and line ends included.
  Bytes bytes_of(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces a file of the same name completely, so a test can write its damaged copies one after
  // another under one name.
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Without error_out the image is expected to open, and a refusal fails the test with its
  // message. With it a refusal is allowed and the message goes to the caller. The result may be
  // null either way, so it needs a check before use. The name may end in "@N" to choose a
  // partition.
  std::unique_ptr<Volume> open(const std::string& name, std::string* error_out = nullptr) const {
    std::string error;
    auto volume = open_disk_image((dir / name).string(), error);
    if (error_out != nullptr) *error_out = error;
    EXPECT_TRUE(volume || error_out != nullptr) << error;
    return volume;
  }

  fs::path dir;  // where this test's images live
};

// A partitioned image: an MBR with these partitions (type, first sector, sectors), the rest
// zeros. A type of 05h is given an extended boot record for each logical drive listed.
struct Slot {
  std::uint8_t type = 0;
  // counted from the start of the disk in the MBR. In an extended boot record a logical drive
  // counts from that record, and the link to the next record counts from the start of the extended
  // partition
  std::uint32_t start = 0;
  std::uint32_t sectors = 0;
};
// The table starts at byte 446 with 16 bytes to a slot, so index must be 0 to 3: a fifth slot
// would run over the signature at 510. The status byte and the cylinder addresses are left as they
// are, zero in a new image.
void put_slot(Bytes& image, std::size_t sector_offset, int index, Slot slot) {
  std::uint8_t* p = image.data() + sector_offset + 446 + 16 * index;
  p[4] = slot.type;
  // Both numbers are stored low byte first, whatever the byte order of the host: sector 2048
  // becomes 00 08 00 00.
  for (int i = 0; i < 4; ++i) {
    p[8 + i] = static_cast<std::uint8_t>(slot.start >> (8 * i));
    p[12 + i] = static_cast<std::uint8_t>(slot.sectors >> (8 * i));
  }
  // A table sector is recognised by this signature. It is written again with each slot, which
  // changes nothing.
  image[sector_offset + 510] = 0x55;
  image[sector_offset + 511] = 0xAA;
}

// The result points into the given vector and is valid only as long as that vector is. It is null
// if the name is absent.
const DirectoryEntry* find(const std::vector<DirectoryEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Keeps the order of the listing, so comparing the result checks the order along with the names.
std::vector<std::string> names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Every entry below the root by full path, directories listed as deep as they go.
std::map<std::string, DirectoryEntry> tree(Volume& volume) {
  std::map<std::string, DirectoryEntry> out;
  // Held in a std::function because the lambda has to call itself by name.
  std::function<void(const std::string&, const std::string&, int)> walk =
      [&](const std::string& path, const std::string& locator, int depth) {
        const auto listed = volume.list(locator);
        // The depth limit ends the walk on an image whose directories loop without being refused.
        // A directory that does not list adds nothing below itself.
        if (!listed || depth > 8) return;
        for (const auto& e : *listed) {
          // Recorded before the descent, so a directory that cannot be listed still appears in the
          // result. The loop tests rely on that.
          out[path + e.name] = e;
          if ((e.attribute & attribute_bits::directory) != 0)
            walk(path + e.name + "\\", e.locator, depth + 1);
        }
      };
  walk("", "", 0);
  return out;
}

// The packed DOS date and time of 2001-02-03 04:05:06.
constexpr std::uint16_t dos_date = (21 << 9) | (2 << 5) | 3;
// Years count from 1980, so 2001 is 21, and seconds are halved, so 6 is stored as 3.
constexpr std::uint16_t dos_time = (4 << 11) | (5 << 5) | 3;

// What fill() put there, as DOS lists it.
void expect_filled_tree(Volume& volume) {
  const auto root = volume.list("");
  ASSERT_TRUE(root);
  // The order in which fill() made them, with GONE.TXT missing between SYS.TXT and LONGFI~1.TEX.
  const std::vector<std::string> expected_root = {"README.TXT", "NOARC.TXT", "RO.TXT",
                                                  "HID.TXT",    "SYS.TXT",   "LONGFI~1.TEX",
                                                  "DIR",        "HIDDEN",    "BIG"};
  EXPECT_EQ(names(*root), expected_root);

  // F39.TXT and D39.BIN were the last files put into their directories, so finding them shows that
  // the cluster chains are followed to the end.
  const std::map<std::string, std::pair<std::uint8_t, std::uint32_t>> expected = {
      {"README.TXT", {0x20, 1000}},
      {"NOARC.TXT", {0x00, 3}},
      {"RO.TXT", {0x21, 3}},
      {"HID.TXT", {0x22, 3}},
      {"SYS.TXT", {0x24, 3}},
      {"LONGFI~1.TEX", {0x20, 1000}},
      {"DIR", {0x10, 0}},
      {"HIDDEN", {0x12, 0}},
      {"BIG", {0x10, 0}},
      {"DIR\\INNER.DAT", {0x20, 3}},
      {"DIR\\SUB", {0x10, 0}},
      {"DIR\\SUB\\DEEP.BIN", {0x20, 1000}},
      {"HIDDEN\\SECRET.TXT", {0x20, 3}},
      {"BIG\\F39.TXT", {0x20, 3}},
      {"DIR\\SUB\\D39.BIN", {0x20, 1000}}};
  const auto all = tree(volume);
  for (const auto& [path, want] : expected) {
    const auto found = all.find(path);
    ASSERT_NE(found, all.end()) << path;
    EXPECT_EQ(found->second.attribute, want.first) << path;
    EXPECT_EQ(found->second.size, want.second) << path;
  }
  EXPECT_EQ(all.count("GONE.TXT"), 0u);
  // Nine in the root, INNER.DAT and SUB in DIR, 41 files in SUB, one in HIDDEN and 40 in BIG make
  // 93. An entry for "." or ".." would break the sum.
  EXPECT_EQ(all.size(), expected_root.size() + 2 + 41 + 1 + 40);

  const DirectoryEntry* readme = find(*root, "README.TXT");
  // README.TXT is the file that was copied with its time kept, so it is the one with a known date.
  EXPECT_EQ(readme->date, dos_date);
  EXPECT_EQ(readme->time, dos_time);

  // The 40 files of BIG in the order they were made, across its clusters.
  const auto big = volume.list(find(*root, "BIG")->locator);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 40u);
  for (int n = 0; n < 40; ++n) EXPECT_EQ((*big)[n].name, "F" + std::to_string(n) + ".TXT");
}

FatType type_of(Volume& volume) {
  // A cast to a reference throws if the volume is of another class, which fails the test instead
  // of reading a wrong object.
  return dynamic_cast<FatVolume&>(volume).layout().type;
}

// One kind of image: how it is made, which FAT type it must give, and the name for mtools.
struct Kind {
  // becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores
  const char* name;
  const char* make;    // shell command in the test directory, making disk.img
  const char* mtools;  // the image as mtools names it
  const char* fsck;    // fsck.fat reporting on the volume
  FatType type;
};

// With -n fsck.fat only reports and repairs nothing, so the image stays as it was for the
// comparison of bytes.
constexpr const char* whole_fsck = "fsck.fat -n -v disk.img";

class FatKinds : public FatImages, public ::testing::WithParamInterface<Kind> {};

// Sets three readers against each other: the volume, mtools and fsck.fat have to agree on the free
// space, and the volume has to list what mtools stored.
TEST_P(FatKinds, ListsWhatMtoolsStoredAndFreeSpaceAsMtoolsCounts) {
  const Kind& kind = GetParam();
  // The parentheses put the output of the whole chain of commands under one redirection; the exit
  // status still reaches sh().
  sh(cd() + "(" + kind.make + ") >/dev/null 2>&1");
  fill(kind.mtools);
  // Taken after the filling and before the volume is opened, so any later change of bytes or time
  // comes from the reading.
  const Bytes before = bytes_of("disk.img");
  const auto modified = fs::last_write_time(dir / "disk.img");

  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  EXPECT_EQ(type_of(*volume), kind.type);
  EXPECT_FALSE(volume->is_remote());
  expect_filled_tree(*volume);

  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  const std::uint64_t free_bytes = mtools_free_bytes(kind.mtools);
  const auto& layout = dynamic_cast<FatVolume&>(*volume).layout();
  // The DOS call returns its counts in 16 bits. The FAT32 image has 80,000 sectors with one to a
  // cluster, too many even without its FATs, so the expected figures are those
  // dos_cluster_counts() derives from the sizes in bytes.
  if (layout.cluster_count > 65535) {
    const std::uint64_t cluster = layout.cluster_bytes;
    const ClusterCounts want = dos_cluster_counts(layout.cluster_count * cluster, free_bytes);
    EXPECT_EQ(space->sectors_per_cluster, want.sectors_per_cluster);
    EXPECT_EQ(space->free_clusters, want.free_clusters);
    EXPECT_EQ(space->total_clusters, want.total_clusters);
  } else {
    // Widened before the first multiplication, so the product is formed in 64 bits.
    EXPECT_EQ(
        std::uint64_t{space->free_clusters} * space->sectors_per_cluster * space->bytes_per_sector,
        free_bytes);
    // Where the counts fit, the image's own geometry is reported unscaled.
    EXPECT_EQ(space->bytes_per_sector, 512);
    EXPECT_EQ(space->sectors_per_cluster, 1);
  }
  const auto [used, total] = fsck_clusters(kind.fsck);
  EXPECT_EQ(layout.cluster_count, total);
  // Ties mtools to fsck.fat, so the figure the volume was compared with above does not rest on one
  // tool.
  EXPECT_EQ(free_bytes, (total - used) * layout.cluster_bytes);

  // The volume is destroyed first, so that a write made while closing would show in the
  // comparisons as well.
  volume.reset();
  EXPECT_EQ(bytes_of("disk.img"), before);
  EXPECT_EQ(fs::last_write_time(dir / "disk.img"), modified);
}

// HardDisk writes its table byte by byte: 450 is 446 + 4, the type; 454 is 446 + 8, the start 00
// 08 00 00 (2048) and the length 00 80 00 00 (32768 sectors, 16 MiB). Octal 125 252 is the
// signature 55 AA. conv=notrunc keeps dd from cutting the file behind each write. Sector 2048 is
// byte 1 MiB, hence "@@1M" for mtools and skip=1 in the copy that fsck.fat gets.
INSTANTIATE_TEST_SUITE_P(
    Images, FatKinds,
    ::testing::Values(
        Kind{"Floppy144", "mkfs.fat -n FLOPPY -C disk.img 1440", "disk.img", whole_fsck,
             FatType::fat12},
        Kind{"Fat16", "mkfs.fat -F 16 -s 1 -n HARD -C disk.img 16384", "disk.img", whole_fsck,
             FatType::fat16},
        Kind{"Fat32", "mkfs.fat -F 32 -s 1 -n LARGE -C disk.img 40000", "disk.img", whole_fsck,
             FatType::fat32},
        // A hard disk: an MBR with one FAT16 partition (type 06h) from sector 2048.
        Kind{"HardDisk",
             "truncate -s 17M disk.img && printf '\\006' | dd of=disk.img bs=1 seek=450 "
             "conv=notrunc && printf '\\000\\010\\000\\000\\000\\200\\000\\000' | dd of=disk.img "
             "bs=1 seek=454 conv=notrunc && printf '\\125\\252' | dd of=disk.img bs=1 seek=510 "
             "conv=notrunc && mkfs.fat -F 16 -s 1 -h 2048 --offset 2048 disk.img 16384",
             "disk.img@@1M",
             "dd if=disk.img of=part.img bs=1M skip=1 2>/dev/null && fsck.fat -n -v part.img",
             FatType::fat16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImages, ASmallFat32IsReadAsFat32AsLinuxReadsIt) {
  // Fewer clusters than FAT32 is meant for; mkfs.fat makes it with a warning.
  sh(cd() + "mkfs.fat -F 32 -s 1 -C disk.img 20000 >/dev/null 2>&1");
  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  // 20000 KiB at one sector to a cluster are fewer than 40,000 clusters, a number that would mean
  // FAT16 if the type were taken from the count alone.
  EXPECT_EQ(type_of(*volume), FatType::fat32);
  EXPECT_EQ(volume->list("")->size(), 0u);
  const auto [used, total] = fsck_clusters(whole_fsck);
  const auto space = volume->free_space();
  // The count fits in 16 bits, so it is reported unscaled and can be compared with fsck.fat's
  // directly.
  EXPECT_EQ(space->total_clusters, total);
  EXPECT_EQ(space->free_clusters, total - used);
}

TEST_F(FatImages, FloppyReportsItsRealGeometry) {
  sh(cd() + "mkfs.fat -C disk.img 1440 >/dev/null");
  auto volume = open("disk.img");
  ASSERT_TRUE(volume);
  const auto space = volume->free_space();
  ASSERT_TRUE(space);
  // 2880 sectors less 1 boot, 2 x 9 FAT and 14 root sectors: 2847 clusters, all free.
  EXPECT_EQ(space->sectors_per_cluster, 1);
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_EQ(space->total_clusters, 2847);
  EXPECT_EQ(space->free_clusters, 2847);
  EXPECT_EQ(volume->list("")->size(), 0u);
}

// Partitions 1 (FAT12, type 01h), 2 (Linux, 83h, no FAT), 3 (extended) holding logical
// drives 5 (FAT16, 06h) and 6 (FAT16 of type 0Eh).
class PartitionedImage : public FatImages {
 protected:
  void SetUp() override {
    FatImages::SetUp();
    // 32768 sectors, all zero. The extended partition, 8192 + 24576, ends exactly at the last one.
    Bytes image(16 * 1024 * 1024);
    // Sectors 64 to 4159, the 2048 KiB that mkfs.fat is given below. The next partition follows
    // without a gap.
    put_slot(image, 0, 0, {0x01, 64, 4096});
    put_slot(image, 0, 1, {0x83, 4160, 2048});
    put_slot(image, 0, 2, {0x05, 8192, 24576});
    put_slot(image, 8192 * 512, 0, {0x06, 64, 8192});  // logical 5 at 8256
    // The link to the next record counts from the start of the extended partition: 8192 + 8256 is
    // 16448, the sector just behind logical drive 5. Its length covers that record's 64 sectors
    // and the 8192 of logical drive 6.
    put_slot(image, 8192 * 512, 1, {0x05, 8256 + 8192 - 8192, 8192 + 64});
    put_slot(image, 16448 * 512, 0, {0x0E, 64, 8192});  // logical 6 at 16512
    // Has to come before mkfs.fat, which formats the partitions in place; writing the file
    // afterwards would wipe them out.
    write("disk.img", image);
    sh(cd() + "mkfs.fat -F 12 -n ONE --offset 64 disk.img 2048 >/dev/null 2>&1");
    sh(cd() + "mkfs.fat -F 16 -s 1 -n FIVE --offset 8256 disk.img 4096 >/dev/null 2>&1");
    sh(cd() + "mkfs.fat -F 16 -s 1 -n SIX --offset 16512 disk.img 4096 >/dev/null 2>&1");
    host_file("f.txt", 5);
    // mkfs.fat takes its offsets in sectors, mtools in bytes: 64, 8256 and 16512 times 512 are
    // 32768, 4227072 and 8454144.
    sh(cd() + "mcopy -i disk.img@@32768 f.txt ::ONE.TXT");
    sh(cd() + "mcopy -i disk.img@@4227072 f.txt ::FIVE.TXT");
    sh(cd() + "mcopy -i disk.img@@8454144 f.txt ::SIX.TXT");
  }
};

TEST_F(PartitionedImage, ChoosesTheFirstFatPartitionOrTheNumberedOne) {
  // Logical drives are numbered from 5 although slot 4 of the MBR is unused. A file of its own in
  // each volume tells which one was opened.
  const std::map<std::string, std::string> cases = {{"disk.img", "ONE.TXT"},
                                                    {"disk.img@1", "ONE.TXT"},
                                                    {"disk.img@5", "FIVE.TXT"},
                                                    {"disk.img@6", "SIX.TXT"}};
  for (const auto& [path, file] : cases) {
    auto volume = open(path);
    ASSERT_TRUE(volume) << path;
    const auto root = volume->list("");
    ASSERT_TRUE(root) << path;
    EXPECT_EQ(names(*root), std::vector<std::string>{file}) << path;
    // True although no file called "disk.img@5" exists: the suffix is taken off to find the image.
    EXPECT_TRUE(is_disk_image_path((dir / path).string())) << path;
  }
  EXPECT_FALSE(is_disk_image_path((dir / "absent.img@1").string()));
  EXPECT_FALSE(is_disk_image_path(dir.string()));
}

TEST_F(PartitionedImage, RefusesPartitionsThatHoldNoFatVolume) {
  const std::string base = (dir / "disk.img").string();
  // Partitions 2 and 3 exist, but no FAT boot sector stands at their start: 2 is blank and 3
  // begins with its own partition table. Slot 4 is empty and 7 lies behind the last logical drive,
  // so those two get the other message.
  const std::map<std::string, std::string> cases = {
      {"disk.img@2", base + "@2: no FAT file system found (bad boot sector)"},
      {"disk.img@3", base + "@3: no FAT file system found (bad boot sector)"},
      {"disk.img@4", base + "@4: no partition 4 in the image"},
      {"disk.img@7", base + "@7: no partition 7 in the image"}};
  for (const auto& [path, message] : cases) {
    std::string error;
    EXPECT_FALSE(open(path, &error)) << path;
    EXPECT_EQ(error, message);
  }
}

TEST_F(PartitionedImage, AFileNamedWithTheSuffixWins) {
  // disk.img has a partition 5 as well, holding FIVE.TXT, so the name listed below tells which of
  // the two was opened.
  sh(cd() + "mkfs.fat -C 'disk.img@5' 1440 >/dev/null && mcopy -i 'disk.img@5' f.txt ::OWN.TXT");
  auto volume = open("disk.img@5");
  ASSERT_TRUE(volume);
  EXPECT_EQ(names(*volume->list("")), std::vector<std::string>{"OWN.TXT"});
}

// A good FAT16 image, kept as bytes, and the places that damaged copies change.
class DamagedImage : public FatImages {
 protected:
  void SetUp() override {
    FatImages::SetUp();
    // One sector to a cluster is what the tests count on when they multiply clusters by 512 or
    // expect 16 entries in each. FAT16 gives the two-byte table entries that set_fat() and fat()
    // handle.
    sh(cd() + "mkfs.fat -F 16 -s 1 -C disk.img 16384 >/dev/null");
    fill("disk.img");
    good = bytes_of("disk.img");
    layout = *read_boot_sector(good);
    auto volume = open("disk.img");
    root = *volume->list("");
    // The locator of a directory in the root starts with its first cluster in decimal, which is
    // what std::stoul reads here.
    big_cluster = static_cast<std::uint32_t>(std::stoul(find(root, "BIG")->locator));
  }

  // Sets a cluster's entry in both FATs.
  void set_fat(Bytes& image, std::uint32_t cluster, std::uint16_t value) const {
    // Both copies are changed so that the damage is seen whichever one is read. The entry of
    // cluster 5, for example, is the two bytes from byte 10 of each copy, low byte first.
    for (std::uint64_t copy = 0; copy < 2; ++copy) {
      const std::uint64_t at = layout.fat_offset + copy * layout.fat_bytes + cluster * 2;
      image[at] = static_cast<std::uint8_t>(value);
      image[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
  std::uint16_t fat(const Bytes& image, std::uint32_t cluster) const {
    const std::uint64_t at = layout.fat_offset + cluster * 2;
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
  }
  // The offset of a root entry by its 11-byte stored name.
  std::size_t root_entry(const Bytes& image, const std::string& stored) const {
    // Entries are 32 bytes apart and start with the name, eight and three characters padded with
    // blanks and without a dot: "README  TXT" for README.TXT. A shorter argument would match any
    // name that begins with it.
    for (std::size_t at = layout.root_offset; at < layout.root_offset + layout.root_bytes; at += 32)
      if (std::equal(stored.begin(), stored.end(), image.begin() + static_cast<long>(at)))
        return at;
    ADD_FAILURE() << stored;
    return 0;
  }

  Bytes good;                        // the undamaged image
  FatLayout layout;                  // its layout
  std::vector<DirectoryEntry> root;  // its root listing
  std::uint32_t big_cluster = 0;     // first cluster of BIG, a directory of three clusters
};

TEST_F(DamagedImage, UnreadableBootSectorsAreRefusedWithAMessage) {
  const std::string path = (dir / "bad.img").string();
  Bytes garbage = good;
  // Bytes 510 and 511 come out as F5h and FCh, so the signature is gone along with the geometry.
  for (std::size_t i = 0; i < 512; ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Bytes zero_sector_size = good;
  // Bytes 11 and 12 hold the number of bytes in a sector.
  zero_sector_size[11] = zero_sector_size[12] = 0;
  Bytes table_too_small = good;
  // Byte 22 is the low byte of the FAT's length in sectors. One sector of 512 bytes has room for
  // 256 two-byte entries.
  table_too_small[22] = 1;  // one sector of FAT for 16,000 clusters
  Bytes no_data = good;
  // Bytes 19 and 20 hold the volume's number of sectors, low byte first.
  no_data[19] = 40;  // fewer sectors than the FATs and the root take
  no_data[20] = 0;
  // The last image keeps its boot sector but ends inside the FATs, and is refused for its length.
  // A cut further on, in the data area, leaves an image that opens, as
  // ATruncatedDataAreaEndsTheListingsItCuts shows.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {garbage, path + ": no FAT file system found (bad boot sector)"},
      {zero_sector_size, path + ": no FAT file system found (bad boot sector)"},
      {table_too_small, path + ": no FAT file system found (bad boot sector)"},
      {no_data, path + ": no FAT file system found (bad boot sector)"},
      {Bytes(), path + ": no FAT file system found (bad boot sector)"},
      {Bytes(good.begin(), good.begin() + 20000),
       path + ": image is truncated (the file system needs 16777216 bytes, the image holds 20000)"},
  };
  for (const auto& [bytes, message] : cases) {
    write("bad.img", bytes);
    std::string error;
    EXPECT_FALSE(open("bad.img", &error));
    EXPECT_EQ(error, message);
  }
  std::string error;
  EXPECT_FALSE(open("absent.img", &error));
  EXPECT_EQ(error, (dir / "absent.img").string() + ": cannot open (No such file or directory)");
  // No writer ever opens the pipe, so an ordinary open for reading would hang the test instead of
  // failing it.
  sh(cd() + "mkfifo pipe.img && mkdir folder.img");
  for (const char* name : {"pipe.img", "folder.img"}) {
    EXPECT_FALSE(open(name, &error));
    EXPECT_EQ(error, (dir / name).string() + ": not a disk image");
  }
}

TEST_F(DamagedImage, ALoopingChainListsEachEntryOnce) {
  // BIG's second cluster leads back to its first.
  Bytes image = good;
  const std::uint32_t second = fat(image, big_cluster);
  set_fat(image, second, static_cast<std::uint16_t>(big_cluster));
  write("loop.img", image);
  const auto big = open("loop.img")->list(std::to_string(big_cluster));
  ASSERT_TRUE(big);
  // 14 files from the first cluster and 16 from the second. The ten in the third are out of reach
  // now, and nothing from the first is repeated.
  ASSERT_EQ(big->size(), 30u);
  for (int n = 0; n < 30; ++n) EXPECT_EQ((*big)[n].name, "F" + std::to_string(n) + ".TXT");
}

TEST_F(DamagedImage, AChainThatBreaksKeepsTheEntriesReadBeforeTheBreak) {
  // 512-byte clusters: 16 entries each; BIG's first holds ".", ".." and 14 files.
  const std::vector<std::uint16_t> breaks = {0x0000, 0x0001, 0xFFF7, 0xFFF0};
  for (const std::uint16_t value : breaks) {
    Bytes image = good;
    // The first cluster's link is replaced in turn by the mark of a free cluster, a reserved
    // number, the mark of a bad cluster and a number past the end of the volume.
    set_fat(image, big_cluster, value);
    write("broken.img", image);
    const auto big = open("broken.img")->list(std::to_string(big_cluster));
    // A broken chain is still a listing, unlike a start outside the volume, which gives none.
    ASSERT_TRUE(big) << value;
    EXPECT_EQ(big->size(), 14u) << value;
  }
}

TEST_F(DamagedImage, ADirectoryOutsideTheVolumeListsNothing) {
  // Data clusters are numbered from 2, so 0 and 1 lie below the first, and FFF0h lies past the
  // last one of this image.
  for (const std::uint16_t cluster : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFF0}}) {
    Bytes image = good;
    const std::size_t at = root_entry(image, "DIR        ");
    // Bytes 26 and 27 of an entry hold its first cluster, low byte first.
    image[at + 26] = static_cast<std::uint8_t>(cluster);
    image[at + 27] = static_cast<std::uint8_t>(cluster >> 8);
    write("outside.img", image);
    auto volume = open("outside.img");
    const auto listed = volume->list("");
    ASSERT_TRUE(listed);
    const DirectoryEntry* entry = find(*listed, "DIR");
    // The damaged directory itself stays visible in the root; entering it is what fails.
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(volume->list(entry->locator)) << cluster;
  }
  auto volume = open("disk.img");
  // Numbers outside the volume, text that is no number, and paths with an empty part. 4294967296
  // is 2 to the power 32, which would turn into 0 if cut to 32 bits. "0" is refused too, since the
  // root is asked for with the empty locator.
  for (const char* locator : {"0", "1", "99999", "-1", "x", "4294967296", "/5", "5/", "5//6"})
    EXPECT_FALSE(volume->list(locator)) << locator;
}

TEST_F(DamagedImage, ADirectoryThatLeadsBackAboveItselfListsNothing) {
  // DIR\SUB made to start where DIR starts, then where SUB itself starts.
  const std::uint32_t dir_cluster =
      static_cast<std::uint32_t>(std::stoul(find(root, "DIR")->locator));
  // The data area starts with cluster 2, hence the subtraction.
  const std::uint64_t dir_start = layout.data_offset + (dir_cluster - 2ull) * 512;
  const std::string sub_name = "SUB        ";
  const auto sub_at =
      static_cast<std::size_t>(std::search(good.begin() + static_cast<long>(dir_start),
                                           good.begin() + static_cast<long>(dir_start + 512),
                                           sub_name.begin(), sub_name.end()) -
                               good.begin());
  const std::uint32_t sub_cluster = good[sub_at + 26] | (good[sub_at + 27] << 8);
  for (const std::uint32_t target : {dir_cluster, sub_cluster}) {
    Bytes image = good;
    // SUB's own contents. Its first 64 bytes are the entries "." and "..", so the entry at 64 is
    // the first real one, DEEP.BIN.
    const std::uint64_t sub_start = layout.data_offset + (sub_cluster - 2ull) * 512;
    // The directory that holds the looping entry: DIR itself, or SUB pointing at itself.
    std::uint64_t holder = target == dir_cluster ? sub_at : sub_start + 64;
    // In the first case the entry already has the name SUB. In the second DEEP.BIN's name is
    // overwritten, which makes a SUB inside SUB.
    if (target == sub_cluster)
      std::copy(sub_name.begin(), sub_name.end(), image.begin() + static_cast<long>(holder));
    // 10h marks a directory, which DEEP.BIN's entry was not.
    image[holder + 11] = 0x10;
    image[holder + 26] = static_cast<std::uint8_t>(target);
    image[holder + 27] = static_cast<std::uint8_t>(target >> 8);
    write("cycle.img", image);
    auto volume = open("cycle.img");
    const auto all = tree(*volume);
    const std::string looping = target == dir_cluster ? "DIR\\SUB" : "DIR\\SUB\\SUB";
    // The looping entry is listed once, where it stands, and the walk goes no deeper because the
    // volume refuses to list it.
    ASSERT_EQ(all.count(looping), 1u) << looping;
    EXPECT_FALSE(volume->list(all.at(looping).locator)) << looping;
  }
}

TEST_F(DamagedImage, ATruncatedDataAreaEndsTheListingsItCuts) {
  // Cut inside BIG's second cluster: its first stands, the rest of the volume is missing.
  const std::uint32_t second = fat(good, big_cluster);
  // 100 bytes into the second cluster leave three whole entries of it in the file. The 14 files
  // expected below show that a cluster cut short adds none of them.
  const std::uint64_t cut = layout.data_offset + (second - 2ull) * 512 + 100;
  write("short.img", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  auto volume = open("short.img");
  ASSERT_TRUE(volume);
  // The FATs and the root lie in front of the data area, so the root listing and the free space
  // survive the cut.
  EXPECT_EQ(names(*volume->list("")), names(root));
  EXPECT_EQ(volume->list(std::to_string(big_cluster))->size(), 14u);
  EXPECT_TRUE(volume->free_space());
}

TEST_F(DamagedImage, DeletedLongNameAndLabelEntriesArePassedOver) {
  Bytes image = good;
  const std::size_t readme = root_entry(image, "README  TXT");
  image[readme] = 0x05;  // stands for a name that starts with E5h
  const std::size_t noarc = root_entry(image, "NOARC   TXT");
  // 0Fh sets the read-only, hidden, system and label bits together, the mark of a long-name entry.
  image[noarc + 11] = 0x0F;  // now a long-name entry
  const std::size_t ro = root_entry(image, "RO      TXT");
  // The label bit, 08h, decides; the archive bit beside it does not make the entry a file.
  image[ro + 11] = 0x28;  // now a volume label
  const std::size_t dir_entry = root_entry(image, "DIR        ");
  // A first byte of zero ends the directory there, so HIDDEN and BIG behind it vanish along with
  // DIR.
  image[dir_entry] = 0x00;  // the end of the directory
  write("marks.img", image);
  const auto listed = open("marks.img")->list("");
  ASSERT_TRUE(listed);
  // The literal is split after \xE5 because the E, A and D that follow are hex digits and would be
  // read into the escape.
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"\xE5"
                                                      "EADME.TXT",
                                                      "HID.TXT", "SYS.TXT", "LONGFI~1.TEX"}));
}

TEST_F(FatImages, DosServicesWalkAnImageDrive) {
  sh(cd() + "mkfs.fat -C disk.img 1440 >/dev/null");
  fill("disk.img");
  DriveMap drives;
  drives[3] = open("disk.img");
  DosServices dos(std::move(drives));
  // AX has the sectors in a cluster, CX the bytes in a sector and DX the clusters on the drive,
  // the same figures as for the empty floppy, since the total does not depend on what is stored.
  const auto registers = dos.get_disk_free_space(3);
  EXPECT_EQ(registers.ax, 1);
  EXPECT_EQ(registers.cx, 512);
  EXPECT_EQ(registers.dx, 2847);
  std::vector<std::string> files;
  // The search attribute adds kinds of entries and does not require the bit: NOARC.TXT and RO.TXT
  // are found, while the hidden file, the system file and the directories are not. An empty name
  // ends the search.
  for (std::string name = dos.search_first("C:\\*.*", 32); !name.empty(); name = dos.search_next())
    files.push_back(name);
  EXPECT_EQ(files, (std::vector<std::string>{"README.TXT", "NOARC.TXT", "RO.TXT", "LONGFI~1.TEX"}));
  std::vector<std::string> directories;
  // Asking for directories returns ordinary files too, so the attribute byte of the transfer area
  // picks out the directories. HIDDEN is missing because its hidden bit was not asked for.
  for (std::string name = dos.search_first("C:\\*.*", 16); !name.empty(); name = dos.search_next())
    if (dos.get_transfer_area().bytes[TransferArea::attribute_offset] & attribute_bits::directory)
      directories.push_back(name);
  EXPECT_EQ(directories, (std::vector<std::string>{"DIR", "BIG"}));
  EXPECT_EQ(dos.search_first("C:\\DIR\\SUB\\DEEP.BIN", 32), "DEEP.BIN");
  const auto& area = dos.get_transfer_area().bytes;
  // 1000 is 03E8h, stored as E8h and then 03h, so two bytes of the field are enough here.
  EXPECT_EQ(area[TransferArea::size_offset] | (area[TransferArea::size_offset + 1] << 8), 1000);
  EXPECT_EQ(dos.probe_attributes("C:\\NOARC.TXT").attribute, 0x00);
  EXPECT_EQ(dos.probe_attributes("C:\\HIDDEN\\SECRET.TXT").attribute, 0x20);
}

}  // namespace
}  // namespace vaultless
