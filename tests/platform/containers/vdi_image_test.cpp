// The VDI reader on images that qemu-img writes, and on copies of them with the header, the
// block map or the data damaged.

#include "platform/containers/vdi_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/common/image_file.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_in(const fs::path& path) {
  const std::string bytes = bytes_of(path);
  return Bytes(bytes.begin(), bytes.end());
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a caller opens the path again. Truncating matters because bad.vdi is
// rewritten for each case, sometimes shorter than before.
void write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first: 0xBEDA1070 is stored as 70 10 DA BE. The caller must keep at + 3 inside the
// vector, as nothing here checks it.
void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  // The top byte is widened to unsigned before its shift: a byte promotes to int, where a value of
  // 0x80 or more shifted by 24 would reach the sign bit.
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Either stage can fail, opening the file or recognising it as VDI; both give null and share the
// one error string.
std::unique_ptr<ImageSource> open_vdi(const fs::path& path, std::string& error) {
  std::shared_ptr<const ImageSource> file = ImageFile::open(path.string(), error);
  return file ? open_vdi_image(file, error) : nullptr;
}

TEST_F(ContainerImages, VdiImagesReadAsTheirRawImage) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  const Bytes raw = bytes_in(dir / "floppy.img");
  // The floppy's last 400 KiB are zeros: qemu-img leaves that block out of a dynamic image.
  for (const char* options : {"", "-o static=on"}) {
    SCOPED_TRACE(options);
    sh(std::string("qemu-img convert -f raw -O vdi ") + options + " floppy.img x.vdi");
    std::string error;
    const auto disk = open_vdi(dir / "x.vdi", error);
    ASSERT_TRUE(disk) << error;
    ASSERT_EQ(disk->size(), raw.size());
    Bytes read(raw.size());
    ASSERT_TRUE(disk->read(0, read));
    EXPECT_TRUE(read == raw);
    Bytes one(1);
    EXPECT_FALSE(disk->read(raw.size(), one));
    // The range starts on the last valid byte and runs one past the end: it must fail as a whole,
    // not come back shortened.
    Bytes two(2);
    EXPECT_FALSE(disk->read(raw.size() - 1, two));
  }
}

TEST_F(ContainerImages, DamagedVdiImagesAreRefusedWithTheirFault) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O vdi floppy.img good.vdi");
  const Bytes good = bytes_in(dir / "good.vdi");
  // The header holds the map's file offset here, so the cases below can hit the first map entry
  // wherever qemu-img placed it.
  const std::uint32_t map = le32(good, 0x154);
  struct Case {
    const char* name;
    std::size_t at;  // the 32-bit field overwritten; 0: the file cut at value instead
    std::uint32_t value;
    const char* message;  // part of the message
  };
  // The floppy's 1,474,560 bytes span two 1 MiB blocks, so a count of 1 is too small and a map
  // entry of 7 lies beyond them. A cut at 0x100 ends before the map offset field at 0x154; one at
  // map + 2 halves the first entry.
  const std::vector<Case> cases = {
      {"signature", 0x40, 0xBEDA1070, "not a VDI image"},
      {"version 1.0", 0x44, 0x00010000, "version"},
      {"differencing", 0x4C, 4, "differencing images are not read: their parent image is needed"},
      {"undo", 0x4C, 3, "VBoxManage clonemedium"},
      {"unknown type", 0x4C, 9, "type 9"},
      {"block size not a power of two", 0x178, 3000, "damaged"},
      {"block size of 2 GiB", 0x178, 0x80000000, "damaged"},
      {"fewer blocks than the disk needs", 0x180, 1, "block map"},
      {"block map past the end", 0x154, 0x7FFFFFF0, "block map"},
      {"map entry past the blocks", map, 7, "points past"},
      {"cut in the header", 0, 0x100, "cut short"},
      {"cut in the map", 0, map + 2, "block map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the message can only come from that one change.
    Bytes bad = good;
    if (c.at == 0)
      bad.resize(c.value);
    else
      put_le32(bad, c.at, c.value);
    write(dir / "bad.vdi", bad);
    std::string error;
    EXPECT_FALSE(open_vdi(dir / "bad.vdi", error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(ContainerImages, AVdiCutInItsDataFailsTheReadsPastTheCut) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O vdi floppy.img good.vdi");
  Bytes cut = bytes_in(dir / "good.vdi");
  const std::uint32_t data = le32(cut, 0x158);
  // Header and map stay whole, so the image still opens; of the data only the first 8192 bytes, 16
  // sectors, remain. The read at 8000 would end at 8512, beyond them.
  cut.resize(data + 8192);
  write(dir / "cut.vdi", cut);
  std::string error;
  const auto disk = open_vdi(dir / "cut.vdi", error);
  ASSERT_TRUE(disk) << error;
  Bytes sector(512);
  EXPECT_TRUE(disk->read(0, sector));
  EXPECT_FALSE(disk->read(8192, sector));
  EXPECT_FALSE(disk->read(8000, sector));  // across the cut
  // Past the first block nothing was written: zeros, whatever the cut.
  EXPECT_TRUE(disk->read(1 << 20, sector));
}

}  // namespace
}  // namespace vaultless
