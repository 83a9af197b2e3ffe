// Containers made from raw images by the tools that make them in the wild read exactly as the
// raw image does, through the built program, and are left byte for byte as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/common/image_file.h"
#include "platform/containers/containers.h"
#include "platform/containers/library_images.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

// How one container is made from the raw image, and the file to name in the drive map.
struct Making {
  const char* name;     // what the case shows
  const char* command;  // run in the test's directory; RAW is the raw image
  const char* file;     // the container's first file
};

// Runs the program on the raw image and on each container, with each suffix; each must show
// the same screen as the raw image.
void expect_same_as_raw(ContainerImages& images, const std::string& raw,
                        const std::vector<std::string>& suffixes,
                        const std::vector<Making>& makings) {
  for (const Making& making : makings) {
    std::string command = making.command;
    command.replace(command.find("RAW"), 3, raw);
    images.sh(command + " >/dev/null");
  }
  const auto before = images.snapshot();
  for (const std::string& suffix : suffixes) {
    const ProgramRun plain = images.run("C=" + raw + suffix);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.out.find("C:\\DIR\\TOOL.EXE"), std::string::npos) << plain.out;
    for (const Making& making : makings) {
      SCOPED_TRACE(std::string(making.name) + suffix);
      const ProgramRun contained = images.run(std::string("C=") + making.file + suffix);
      EXPECT_EQ(contained.status, 0) << contained.err;
      EXPECT_EQ(contained.err, "");
      EXPECT_EQ(screen_without_time(contained.out), screen_without_time(plain.out));
    }
  }
  EXPECT_TRUE(images.snapshot() == before) << "a file of the directory changed";
}

TEST_F(ContainerImages, HardDiskContainersReadAsTheRawImage) {
  if (!make_hard_disk() || !require("qemu-img", "qemu-utils") ||
      !require("ewfacquire", "ewf-tools"))
    return;
  const std::vector<Making> makings = {
      {"dynamic VHD", "qemu-img convert -f raw -O vpc RAW d.vhd", "d.vhd"},
      {"fixed VHD", "qemu-img convert -f raw -O vpc -o subformat=fixed RAW f.vhd", "f.vhd"},
      {"VHDX", "qemu-img convert -f raw -O vhdx RAW d.vhdx", "d.vhdx"},
      {"fixed VHDX", "qemu-img convert -f raw -O vhdx -o subformat=fixed RAW f.vhdx", "f.vhdx"},
      {"qcow2", "qemu-img convert -f raw -O qcow2 RAW d.qcow2", "d.qcow2"},
      {"compressed qcow2", "qemu-img convert -f raw -O qcow2 -c RAW c.qcow2", "c.qcow2"},
      {"qcow version 1", "qemu-img convert -f raw -O qcow RAW d.qcow", "d.qcow"},
      {"monolithic sparse VMDK", "qemu-img convert -f raw -O vmdk RAW d.vmdk", "d.vmdk"},
      // Its embedded descriptor still names the extent by the name it was made with.
      {"renamed monolithic sparse VMDK",
       "qemu-img convert -f raw -O vmdk RAW made.vmdk && mv made.vmdk renamed.vmdk",
       "renamed.vmdk"},
      {"stream-optimized (compressed) VMDK",
       "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized RAW stream.vmdk",
       "stream.vmdk"},
      {"monolithic flat VMDK",
       "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat RAW flat.vmdk", "flat.vmdk"},
      {"split sparse VMDK",
       "qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse RAW split.vmdk",
       "split.vmdk"},
      {"split flat VMDK",
       "qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentFlat RAW splitflat.vmdk",
       "splitflat.vmdk"},
      {"dynamic VDI", "qemu-img convert -f raw -O vdi RAW d.vdi", "d.vdi"},
      {"fixed VDI", "qemu-img convert -f raw -O vdi -o static=on RAW f.vdi", "f.vdi"},
      // 1 MiB segments (the least ewfacquire takes) and no compression: a set of nine files.
      {"EnCase E01 set", "ewfacquire -u -q -t set -S 1MiB -c none RAW", "set.E01"},
      {"compressed EnCase E01", "ewfacquire -u -q -t packed -c best RAW", "packed.E01"},
  };
  expect_same_as_raw(*this, "disk.img", {"", "@1"}, makings);
  const auto files = snapshot();
  EXPECT_GE(files.count("set.E05"), 1u) << "the E01 set has too few segment files to show";
}

TEST_F(ContainerImages, FloppyArchivesReadAsTheRawImage) {
  if (!make_floppy() || !require("dsktrans", "libdsk-utils") || !require("qemu-img", "qemu-utils"))
    return;
  const std::vector<Making> makings = {
      {"ImageDisk", "dsktrans -itype raw -otype imd RAW f.imd", "f.imd"},
      {"TeleDisk", "dsktrans -itype raw -otype tele RAW f.td0", "f.td0"},
      {"CopyQM", "dsktrans -itype raw -otype copyqm RAW f.cqm", "f.cqm"},
      {"floppy in a qcow2", "qemu-img convert -f raw -O qcow2 RAW f.qcow2", "f.qcow2"},
  };
  expect_same_as_raw(*this, "floppy.img", {""}, makings);
}

TEST_F(ContainerImages, EveryDosFloppySizeReadsThroughLibdsk) {
  if (!make_floppy() || !require("dsktrans", "libdsk-utils")) return;
  for (const char* kilobytes : {"360", "720", "1200", "2880"}) {
    SCOPED_TRACE(kilobytes);
    const std::string raw = std::string("f") + kilobytes + ".img";
    sh("mkfs.fat -C " + raw + " " + kilobytes + " >/dev/null && mcopy -i " + raw +
       " a.txt ::README.TXT && mmd -i " + raw + " ::DIR && mcopy -i " + raw +
       " b.txt ::DIR/TOOL.EXE");
    for (const char* type : {"imd", "tele", "copyqm"}) {
      SCOPED_TRACE(type);
      const std::string archive = raw + "." + type;
      sh("dsktrans -itype raw -otype " + std::string(type) + " " + raw + " " + archive +
         " >/dev/null");
      const ProgramRun plain = run("C=" + raw);
      ASSERT_EQ(plain.status, 0) << plain.err;
      const ProgramRun read = run("C=" + archive);
      EXPECT_EQ(read.status, 0) << read.err;
      EXPECT_EQ(screen_without_time(read.out), screen_without_time(plain.out));
    }
  }
}

TEST_F(ContainerImages, TheContainerIsToldByContentNotByName) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("cp floppy.img raw.vhd && qemu-img convert -f raw -O qcow2 floppy.img qcow2.img");
  const ProgramRun plain = run("C=floppy.img");
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* file : {"raw.vhd", "qcow2.img"}) {
    SCOPED_TRACE(file);
    const ProgramRun named = run(std::string("C=") + file);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(screen_without_time(named.out), screen_without_time(plain.out));
  }
}

TEST_F(ContainerImages, BackingFilesAreReadWhereTheLibraryReadsThem) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O qcow2 floppy.img base.qcow2");
  sh("qemu-img create -f qcow2 -b base.qcow2 -F qcow2 child.qcow2 >/dev/null");
  sh("qemu-img create -f qcow2 -b floppy.img -F raw on-raw.qcow2 >/dev/null");
  sh("qemu-img create -f qcow2 -b gone.qcow2 -F qcow2 -u -o size=1440K orphan.qcow2 >/dev/null");
  sh("qemu-img convert -f raw -O vmdk floppy.img base.vmdk");
  sh("qemu-img create -f vmdk -b base.vmdk -F vmdk snapshot.vmdk >/dev/null");
  sh("mkdir lone && cp snapshot.vmdk lone/lost.vmdk");  // its parent is not beside it there
  // Two images each the backing file of the other.
  sh("qemu-img create -f qcow2 a.qcow2 1440K >/dev/null && "
     "qemu-img create -f qcow2 -b a.qcow2 -F qcow2 b.qcow2 >/dev/null && "
     "qemu-img rebase -u -b b.qcow2 -F qcow2 a.qcow2");
  const ProgramRun plain = run("C=floppy.img");
  for (const char* file : {"child.qcow2", "snapshot.vmdk"}) {
    SCOPED_TRACE(file);
    const ProgramRun child = run(std::string("C=") + file);
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(screen_without_time(child.out), screen_without_time(plain.out));
  }

  struct Refused {
    const char* file;
    const char* names;  // what the message must name
  };
  for (const Refused& refused :
       {Refused{"on-raw.qcow2", "floppy.img"}, Refused{"orphan.qcow2", "gone.qcow2"},
        Refused{"lone/lost.vmdk", "lone/base.vmdk"}, Refused{"a.qcow2", "longer than 16"}}) {
    SCOPED_TRACE(refused.file);
    const ProgramRun run_ = run(std::string("C=") + refused.file);
    EXPECT_EQ(run_.status, 2);
    EXPECT_EQ(run_.out, "");
    EXPECT_NE(run_.err.find(refused.names), std::string::npos) << run_.err;
    EXPECT_TRUE(run_.err.find("backing file") != std::string::npos ||
                run_.err.find("needs its parent") != std::string::npos)
        << run_.err;
    EXPECT_EQ(std::count(run_.err.begin(), run_.err.end(), '\n'), 1) << run_.err;
  }
}

// qemu-img's newer qcow2 choices that libqcow does not read are refused naming the choice and
// the way to a copy it reads (libqcow itself gives only the header's flag bits).
TEST_F(ContainerImages, Qcow2FeaturesLibqcowDoesNotReadAreNamed) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  struct Unread {
    const char* options;  // given to qemu-img convert -O qcow2
    const char* names;    // what the message must name
  };
  for (const Unread& unread :
       {Unread{"-c -o compression_type=zstd", "zstd compression"},
        Unread{"-o extended_l2=on", "extended L2 entries"},
        Unread{"-o data_file=f.data,data_file_raw=on", "an external data file"}}) {
    SCOPED_TRACE(unread.options);
    sh("rm -f f.qcow2 f.data && qemu-img convert -f raw -O qcow2 " + std::string(unread.options) +
       " floppy.img f.qcow2");
    const ProgramRun refused = run("C=f.qcow2");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(
        refused.err.find(std::string("f.qcow2: qcow2 image uses what libqcow does not read (") +
                         unread.names + ")"),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("\"qemu-img convert -O qcow2\" makes a copy"), std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
}

// A differencing VHD over base.vhd (a dynamic VHD by qemu-img). No Debian tool writes
// differencing VHDs, so it is put together as the format lays one out: the parent's footer with
// disk type 4 and an identifier of its own, the dynamic header naming the parent (its
// identifier, its name in UTF-16 big-endian), a block table, the footer again. Without `after`
// it changes nothing: no block is present. With it, block 0 is: the sectors in which `after`
// differs from `before` (the parent's disk) are marked in its sector bitmap, the highest bit
// of each byte first, and hold those of `after`; the others are filled with 0xEE, which must
// never be read, since they are the parent's.
std::string differencing_child_of(const std::string& parent, const std::string& before = "",
                                  const std::string& after = "") {
  auto be32 = [](const std::string& b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  auto put_be32 = [](std::string& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  // The one's complement of the sum of the bytes, the checksum field counted as zeros.
  auto checksum = [&](std::string& b, std::size_t at) {
    put_be32(b, at, 0);
    std::uint32_t sum = 0;
    for (const char c : b) sum += static_cast<unsigned char>(c);
    put_be32(b, at, ~sum);
  };
  std::string footer = parent.substr(0, 512);
  std::string header = parent.substr(512, 1024);
  const std::uint32_t table = be32(header, 20);  // the low half of the table's offset
  const std::uint32_t entries = be32(header, 28);
  header.replace(40, 16, footer.substr(68, 16));  // the parent's identifier
  header.replace(56, 4, footer.substr(24, 4));    // and its time stamp
  const std::string name = "base.vhd";
  for (std::size_t i = 0; i < 512; ++i) header[64 + i] = '\0';
  for (std::size_t i = 0; i < name.size(); ++i) header[64 + 2 * i + 1] = name[i];
  checksum(header, 36);
  put_be32(footer, 60, 4);
  for (int i = 0; i < 16; ++i) footer[68 + i] = static_cast<char>(0xA0 + i);
  checksum(footer, 64);
  std::string child = footer + header;
  child.resize(table, '\0');
  child.append((entries * 4 + 511) / 512 * 512, '\xFF');
  if (!after.empty()) {
    const std::size_t block_bytes = std::size_t{be32(header, 32)};
    put_be32(child, table, static_cast<std::uint32_t>(child.size() / 512));
    std::string bitmap(block_bytes / 512 / 8, '\0'), data(block_bytes, '\xEE');
    for (std::size_t sector = 0; sector * 512 < std::min(block_bytes, after.size()); ++sector) {
      if (before.compare(sector * 512, 512, after, sector * 512, 512) == 0) continue;
      data.replace(sector * 512, 512, after, sector * 512, 512);
      bitmap[sector / 8] = static_cast<char>(bitmap[sector / 8] | (0x80 >> (sector % 8)));
    }
    bitmap.resize((bitmap.size() + 511) / 512 * 512, '\0');
    child += bitmap + data;
  }
  return child + footer;
}

TEST_F(ContainerImages, ADifferencingVhdReadsThroughItsParentBesideIt) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O vpc floppy.img base.vhd");
  std::ofstream(dir / "child.vhd", std::ios::binary)
      << differencing_child_of(bytes_of(dir / "base.vhd"));
  const ProgramRun plain = run("C=floppy.img");
  const ProgramRun child = run("C=child.vhd");
  EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(screen_without_time(child.out), screen_without_time(plain.out));

  // A child that changes sectors of the parent's disk: an archive bit cleared, a file deleted,
  // one renamed; it reads as the raw image changed so does.
  sh("cp floppy.img after.img && mattrib -i after.img -a ::README.TXT && "
     "mdel -i after.img ::DIR/SUB/F0.TXT && mren -i after.img ::DIR/TOOL.EXE ::DIR/NEW.EXE");
  std::ofstream(dir / "changed.vhd", std::ios::binary) << differencing_child_of(
      bytes_of(dir / "base.vhd"), bytes_of(dir / "floppy.img"), bytes_of(dir / "after.img"));
  const ProgramRun after = run("C=after.img");
  const ProgramRun changed = run("C=changed.vhd");
  ASSERT_NE(after.out.find("C:\\DIR\\NEW.EXE"), std::string::npos) << after.out;
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(screen_without_time(changed.out), screen_without_time(after.out));
  std::string error;
  const auto disk = open_container(ImageFile::open((dir / "changed.vhd").string(), error),
                                   (dir / "changed.vhd").string(), error);
  ASSERT_TRUE(disk) << error;
  const std::string expected = bytes_of(dir / "after.img");
  std::string bytes(expected.size(), '\0');
  ASSERT_GE(disk->size(), expected.size());  // qemu-img rounds a VHD up to whole cylinders
  // In pieces that start and end inside sectors, across the changed ones.
  for (std::size_t at = 0; at < bytes.size(); at += 4099) {
    const std::size_t piece = std::min<std::size_t>(4099, bytes.size() - at);
    ASSERT_TRUE(
        disk->read(at, std::span(reinterpret_cast<std::uint8_t*>(bytes.data() + at), piece)));
  }
  EXPECT_TRUE(bytes == expected) << "the disk differs from after.img";
  // Its block placed past its end: refused at start, the boot sector unreadable.
  std::string far = bytes_of(dir / "changed.vhd");
  std::size_t table = 0;  // the low half of the block table's place, in the dynamic header
  for (int i = 0; i < 4; ++i) table = (table << 8) | static_cast<unsigned char>(far[512 + 20 + i]);
  far.replace(table, 4, "\x7F\xFF\xFF\xF0");
  std::ofstream(dir / "far.vhd", std::ios::binary) << far;
  const ProgramRun cut = run("C=far.vhd");
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;

  sh("mv base.vhd elsewhere.vhd");
  const ProgramRun orphan = run("C=child.vhd");
  EXPECT_EQ(orphan.status, 2);
  EXPECT_NE(orphan.err.find("needs its parent \"base.vhd\""), std::string::npos) << orphan.err;
  EXPECT_EQ(std::count(orphan.err.begin(), orphan.err.end(), '\n'), 1) << orphan.err;
}

}  // namespace
}  // namespace vaultless
