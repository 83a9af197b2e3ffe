// A block device read as a disk image: a loop device over a raw image (losetup -r) reads as
// the image does, through the built program, and a device the user may not read is refused.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/container_images.h"
#include "support/shell.h"

namespace vaultless {
namespace {

// A read-only loop device over a file, detached at the end; empty when none can be had.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& file) {
    int status = 0;
    device_ = shell_output("losetup -r -f --show '" + file.string() + "' 2>/dev/null", &status);
    if (status != 0) device_.clear();
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
  }
  ~LoopDevice() {
    if (!device_.empty()) std::system(("losetup -d " + device_).c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;  // /dev/loopN, or empty
};

TEST_F(ContainerImages, ALoopDeviceReadsAsTheImageUnderIt) {
  if (!make_hard_disk() || !require("losetup", "mount")) return;
  const LoopDevice loop(dir / "disk.img");
  if (loop.device().empty())
    GTEST_SKIP() << "no loop device can be had here (losetup -r -f needs root and /dev/loop*)";
  const auto before = snapshot();
  for (const std::string suffix : {"", "@1"}) {
    SCOPED_TRACE(suffix);
    const ProgramRun plain = run("C=disk.img" + suffix);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramRun device = run("C=" + loop.device() + suffix);
    EXPECT_EQ(device.status, 0) << device.err;
    EXPECT_EQ(device.err, "");
    EXPECT_EQ(screen_without_time(device.out), screen_without_time(plain.out));
  }
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(ContainerImages, ADeviceTheUserMayNotReadIsRefused) {
  if (!make_floppy() || !require("losetup", "mount") || !require("setpriv", "util-linux")) return;
  const LoopDevice loop(dir / "floppy.img");
  if (loop.device().empty())
    GTEST_SKIP() << "no loop device can be had here (losetup -r -f needs root and /dev/loop*)";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  // Loop devices belong to root and the group disk, and others may not read them.
  const std::string command = "VAULTLESS_DRIVES=C=" + loop.device() +
                              " setpriv --reuid=65534 --regid=65534 --clear-groups " +
                              VAULTLESS_BINARY + " </dev/null 2>&1 >/dev/null; echo status $?";
  EXPECT_EQ(shell_output(command), "vaultless: VAULTLESS_DRIVES entry \"C=" + loop.device() +
                                       "\": " + loop.device() +
                                       ": cannot open (Permission denied)\nstatus 2\n");
}

}  // namespace
}  // namespace vaultless
