// The build without the container libraries (the Windows build, or -DVAULTLESS_CONTAINERS=OFF):
// containers made by the real tools are still told apart; VDI is read, and each of the others
// is refused with a message that says its support is not built in.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/image_file.h"
#include "platform/containers/containers.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

TEST_F(ContainerImages, WithoutTheLibrariesEachContainerSaysItIsNotBuiltIn) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") || !require("dsktrans", "libdsk-utils"))
    return;
  struct Case {
    const char* command;  // makes x from floppy.img
    const char* message;  // "" when the disk is read
  };
  const std::vector<Case> cases = {
      {"cp floppy.img x", ""},
      {"qemu-img convert -f raw -O vdi floppy.img x", ""},
      {"qemu-img convert -f raw -O vpc floppy.img x", "VHD and VHDX support not built in"},
      {"qemu-img convert -f raw -O vhdx floppy.img x", "VHD and VHDX support not built in"},
      {"qemu-img convert -f raw -O qcow2 floppy.img x", "qcow support not built in"},
      {"qemu-img convert -f raw -O vmdk floppy.img x", "VMDK support not built in"},
      {"dsktrans -itype raw -otype imd floppy.img x", "ImageDisk support not built in"},
      {"dsktrans -itype raw -otype tele floppy.img x", "TeleDisk support not built in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "x");
    sh(std::string(c.command) + " >/dev/null");
    std::string error;
    std::shared_ptr<const ImageSource> file = ImageFile::open((dir / "x").string(), error);
    ASSERT_TRUE(file) << error;
    const auto disk = open_container(file, (dir / "x").string(), error);
    if (*c.message == '\0') {
      ASSERT_TRUE(disk) << error;
      EXPECT_EQ(disk->size(), 1474560u);
    } else {
      EXPECT_FALSE(disk);
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
  }
}

#if defined(VAULTLESS_PROGRAM_WITHOUT_LIBRARIES)
// The program of this build: a VDI reads as its raw image; a container it cannot read is
// refused in one line on stderr naming the file, with status 2 and nothing on stdout.
TEST_F(ContainerImages, TheProgramWithoutTheLibrariesRefusesTheirFormatsInOneLine) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils") || !require("dsktrans", "libdsk-utils"))
    return;
  sh("qemu-img convert -f raw -O vdi floppy.img f.vdi");
  const ProgramRun raw = run("C=floppy.img");
  const ProgramRun vdi = run("C=f.vdi");
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(vdi.status, 0) << vdi.err;
  EXPECT_EQ(screen_without_time(vdi.out), screen_without_time(raw.out));
  struct Case {
    const char* command;  // makes the container from floppy.img
    const char* name;     // its file
    const char* message;  // what the line ends with
  };
  const std::vector<Case> cases = {
      {"qemu-img convert -f raw -O qcow2 floppy.img f.qcow2", "f.qcow2",
       "qcow support not built in"},
      {"qemu-img convert -f raw -O vpc floppy.img f.vhd", "f.vhd",
       "VHD and VHDX support not built in"},
      {"dsktrans -itype raw -otype imd floppy.img f.imd >/dev/null", "f.imd",
       "ImageDisk support not built in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sh(c.command);
    const ProgramRun refused = run(std::string("C=") + c.name);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    const std::string suffix = std::string(c.name) + ": " + c.message +
                               " (vaultless was built without VAULTLESS_CONTAINERS)\n";
    EXPECT_TRUE(refused.err.ends_with(suffix)) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
}
#endif

}  // namespace
}  // namespace vaultless
