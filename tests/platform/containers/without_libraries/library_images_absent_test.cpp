// The build without the container libraries (the Windows build, or -DVAULTLESS_CONTAINERS=OFF):
// containers made by the real tools are still told apart; VDI is read, and each of the others
// is refused with a message that says its support is not built in.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vaultless
