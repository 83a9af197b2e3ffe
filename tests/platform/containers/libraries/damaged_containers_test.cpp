// Containers cut short or with their header or tables overwritten, through the built program:
// each run ends by itself, without a signal, and a refusal is one line on standard error with
// status 2. Nothing is written to any of the files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/containers/library_images.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

using Bytes = std::string;

// One way of damaging a file.
struct Damage {
  const char* name;
  Bytes (*apply)(Bytes);
};

// Overwrites [from, to) with a byte, as far as the file reaches.
Bytes overwrite(Bytes bytes, std::size_t from, std::size_t to, char with) {
  const std::size_t end = std::min(to, bytes.size());
  if (from < end) bytes.replace(from, end - from, end - from, with);
  return bytes;
}

const std::vector<Damage> damages = {
    {"cut to half", [](Bytes b) { return b.substr(0, b.size() / 2); }},
    {"cut to 1000 bytes", [](Bytes b) { return b.substr(0, 1000); }},
    // The magic number stays, so that the container is still told; its fields do not.
    {"header fields", [](Bytes b) { return overwrite(std::move(b), 8, 512, '\xFF'); }},
    {"header fields zeroed", [](Bytes b) { return overwrite(std::move(b), 8, 512, '\0'); }},
    {"tables", [](Bytes b) { return overwrite(std::move(b), 512, 1 << 18, '\xA5'); }},
    {"the footer",
     [](Bytes b) { return overwrite(b, b.size() > 504 ? b.size() - 504 : 0, b.size(), 'Z'); }},
};

TEST_F(ContainerImages, DamagedContainersEndInARefusalOrAShortenedWalk) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") || !require("ewfacquire", "ewf-tools") ||
      !require("dsktrans", "libdsk-utils"))
    return;
  struct Making {
    const char* command;  // makes the container from floppy.img
    const char* file;
  };
  const std::vector<Making> makings = {
      {"qemu-img convert -f raw -O vpc floppy.img x.vhd", "x.vhd"},
      {"qemu-img convert -f raw -O vpc -o subformat=fixed floppy.img f.vhd", "f.vhd"},
      {"qemu-img convert -f raw -O vhdx floppy.img x.vhdx", "x.vhdx"},
      {"qemu-img convert -f raw -O qcow2 floppy.img x.qcow2", "x.qcow2"},
      {"qemu-img convert -f raw -O qcow2 -c floppy.img c.qcow2", "c.qcow2"},
      {"qemu-img convert -f raw -O vmdk floppy.img x.vmdk", "x.vmdk"},
      {"qemu-img convert -f raw -O vdi floppy.img x.vdi", "x.vdi"},
      {"ewfacquire -u -q -t x floppy.img", "x.E01"},
      {"dsktrans -itype raw -otype imd floppy.img x.imd", "x.imd"},
      {"dsktrans -itype raw -otype tele floppy.img x.td0", "x.td0"},
      {"dsktrans -itype raw -otype copyqm floppy.img x.cqm", "x.cqm"},
  };
  for (const Making& making : makings) {
    sh(std::string(making.command) + " >/dev/null");
    const Bytes good = bytes_of(dir / making.file);
    const std::string damaged = std::string("damaged-") + making.file;
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(making.file) + ", " + damage.name);
      const Bytes bad = damage.apply(good);
      std::ofstream(dir / damaged, std::ios::binary | std::ios::trunc) << bad;
      const ProgramRun result = run("C=" + damaged);
      EXPECT_FALSE(result.hung);
      EXPECT_LT(result.status, 128) << "ended by signal " << result.status - 128;
      EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 2)
          << result.status << "\n"
          << result.err;
      if (result.status == 2) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("vaultless: ", 0), 0u) << result.err;
      }
      EXPECT_TRUE(bytes_of(dir / damaged) == bad) << "the damaged file was written";
    }
  }
}

TEST_F(ContainerImages, ASegmentMissingFromAnEncaseSetIsRefused) {
  if (!make_hard_disk() || !require("ewfacquire", "ewf-tools")) return;
  sh("ewfacquire -u -q -t set -S 1MiB -c none disk.img >/dev/null && rm set.E03");
  const ProgramRun result = run("C=set.E01");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("set.E01: EnCase"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(ContainerImages, AVmdkWhoseExtentIsMissingIsRefused) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat floppy.img d.vmdk");
  sh("rm d-flat.vmdk");
  const ProgramRun result = run("C=d.vmdk");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("d.vmdk: VMDK extent files"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// libdsk itself aborts on some damaged TeleDisk archives (dsktrans dies of SIGABRT on them): the
// program refuses such an archive in one line instead.
TEST_F(ContainerImages, AnArchiveThatKillsLibdskIsRefused) {
  if (!make_floppy() || !require("dsktrans", "libdsk-utils")) return;
  sh("dsktrans -itype raw -otype tele floppy.img good.td0 >/dev/null");
  const Bytes good = bytes_of(dir / "good.td0");
  // One byte of the first track's compressed sectors changed at a time, until dsktrans dies.
  std::string found;
  for (std::size_t at = 400; at < std::min<std::size_t>(good.size(), 700) && found.empty(); ++at) {
    Bytes bad = good;
    bad[at] = '\x5A';
    std::ofstream(dir / "bad.td0", std::ios::binary | std::ios::trunc) << bad;
    const int status = std::system(("cd '" + dir.string() +
                                    "' && dsktrans -itype tele -otype raw bad.td0 out.raw "
                                    ">/dev/null 2>&1")
                                       .c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 128) found = "bad.td0";
  }
  if (found.empty()) GTEST_SKIP() << "no one-byte change of the archive kills this libdsk";
  const ProgramRun result = run("C=" + found);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("stopped while opening"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// No Debian tool writes Ex01, and Debian's libewf does not read it: its signature is refused
// with a message that says so.
TEST_F(ContainerImages, AnEx01IsRefusedSayingWhatWouldReadIt) {
  std::ofstream(dir / "disk.Ex01", std::ios::binary)
      << std::string("EVF2\r\n\x81\0", 8) << std::string(4096, '\0');
  const ProgramRun result = run("C=disk.Ex01");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("disk.Ex01: EnCase Ex01 (EWF2)"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace
}  // namespace vaultless
