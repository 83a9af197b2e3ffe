// The container of an image file, told by its content: files made by the tools of each
// format's own project, and raw images that only look alike.

#include "platform/containers/container_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/common/image_file.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

ContainerFormat format_of(const fs::path& path) {
  std::string error;
  const auto file = ImageFile::open(path.string(), error);
  EXPECT_TRUE(file) << error;
  return file ? detect_container(*file) : ContainerFormat::raw;
}

TEST_F(ContainerImages, EachToolsContainerIsToldByItsContent) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") || !require("ewfacquire", "ewf-tools") ||
      !require("dsktrans", "libdsk-utils"))
    return;
  struct Case {
    const char* command;  // makes "x" from floppy.img
    ContainerFormat format;
  };
  const std::vector<Case> cases = {
      {"cp floppy.img x", ContainerFormat::raw},
      {"qemu-img convert -f raw -O vpc floppy.img x", ContainerFormat::vhd},
      {"qemu-img convert -f raw -O vpc -o subformat=fixed floppy.img x", ContainerFormat::vhd},
      {"qemu-img convert -f raw -O vhdx floppy.img x", ContainerFormat::vhdx},
      {"qemu-img convert -f raw -O qcow2 floppy.img x", ContainerFormat::qcow},
      {"qemu-img convert -f raw -O qcow floppy.img x", ContainerFormat::qcow},
      {"qemu-img convert -f raw -O vmdk floppy.img x", ContainerFormat::vmdk},
      {"qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat floppy.img x",
       ContainerFormat::vmdk},
      {"qemu-img convert -f raw -O vdi floppy.img x", ContainerFormat::vdi},
      {"ewfacquire -u -q -t e floppy.img >/dev/null && mv e.E01 x", ContainerFormat::ewf},
      {"dsktrans -itype raw -otype imd floppy.img x", ContainerFormat::imd},
      {"dsktrans -itype raw -otype tele floppy.img x", ContainerFormat::teledisk},
      {"dsktrans -itype raw -otype copyqm floppy.img x", ContainerFormat::copyqm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "x");
    sh(std::string(c.command) + " >/dev/null");
    EXPECT_EQ(format_of(dir / "x"), c.format);
  }
}

TEST_F(ContainerImages, RawImagesThatLookAlikeStayRaw) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A TeleDisk header check that does not hold, magic numbers one byte off, a VHD footer whose
  // check does not hold, files too short for any header.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"two bytes", "TD"},
      {"TeleDisk with a wrong check", std::string("TD\0\0\x15\x02\x04\0\0\x02\x00\x00", 12)},
      {"qcow one byte off", "QFI\xFA" + std::string(508, '\0')},
      {"IMD without its blank", "IMD1.18" + std::string(505, '\0')},
      {"conectix one byte off", "conectiy" + std::string(504, '\0')},
      {"a last sector that begins as a VHD footer, its check wrong",
       std::string(512, '\0') + "conectix" + std::string(504, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "x", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(format_of(dir / "x"), ContainerFormat::raw);
  }
}

}  // namespace
}  // namespace vaultless
