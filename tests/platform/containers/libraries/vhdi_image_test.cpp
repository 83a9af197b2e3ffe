// A differencing VHDX reads each sector from itself where its sector bitmap says so, and from
// its parent beside it elsewhere; without the right parent it is refused in one line. A dynamic
// VHD's sectors that its bitmap leaves out read as zeros.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/image_file.h"
#include "platform/containers/containers.h"
#include "support/container_images.h"

namespace vaultless {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::uint64_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(b[at + i]);
  return value;
}

void put_le(std::string& b, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
}

// A GUID written "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as VHDX stores it: the first three
// groups little-endian, the last two as written.
std::string guid_bytes(std::string_view text) {
  std::string hex;
  for (const char c : text)
    if (c != '-') hex += c;
  std::string bytes;
  for (std::size_t i = 0; i < 32; i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
  return bytes;
}

// The other way round, in braces, as a parent locator names the parent's data.
std::string guid_text(const std::string& bytes) {
  std::string ordered = bytes;
  std::reverse(ordered.begin(), ordered.begin() + 4);
  std::reverse(ordered.begin() + 4, ordered.begin() + 6);
  std::reverse(ordered.begin() + 6, ordered.begin() + 8);
  std::string text = "{";
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    static constexpr char digits[] = "0123456789abcdef";
    text += digits[static_cast<unsigned char>(ordered[i]) >> 4];
    text += digits[static_cast<unsigned char>(ordered[i]) & 15];
  }
  return text + "}";
}

std::string utf16le(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A differencing VHDX whose disk is `after`, over `parent`: a VHDX that qemu-img made of
// `before` with 1 MiB blocks, which differs from `after` in the first block only. No Debian
// tool writes differencing VHDX, so the child is laid out as the format lays one out: the
// parent's headers, region table and metadata, with "has parent" set in the file parameters and
// a parent locator added; a block table whose first block is partly present, its sectors that
// `after` changed taken from the child by its sector bitmap, the others filled with 0xEE that
// must never be read, and whose other blocks are not present, read from the parent.
std::string differencing_child(const std::string& parent, const std::string& before,
                               const std::string& after) {
  std::string child = parent.substr(0, 8 * mib);
  // The current header is the one with the higher sequence number; its data write GUID is
  // what the parent locator links to.
  const std::size_t header =
      le(parent, 64 * 1024 + 8, 8) > le(parent, 128 * 1024 + 8, 8) ? 64 * 1024 : 128 * 1024;
  const std::string data_write = parent.substr(header + 32, 16);
  // The region table: the block table and the metadata, where qemu-img puts them.
  std::size_t table = 0, metadata = 0;
  for (std::size_t i = 0; i < le(parent, 192 * 1024 + 8, 4); ++i) {
    const std::size_t entry = 192 * 1024 + 16 + 32 * i;
    const std::string id = parent.substr(entry, 16);
    if (id == guid_bytes("2DC27766-F623-4200-9D64-115E9BFD4A08")) table = le(parent, entry + 16, 8);
    if (id == guid_bytes("8B7CA206-4790-4B9A-B8FE-575F050F886E"))
      metadata = le(parent, entry + 16, 8);
  }
  EXPECT_TRUE(table == 2 * mib && metadata == 3 * mib) << table << " " << metadata;
  // Block 0 partly present at 8 MiB, the sector bitmap of its chunk at 9 MiB, after the
  // chunk's 2^23 * 512 / 1 MiB payload entries.
  const std::size_t chunk_ratio = (std::size_t{1} << 23) * 512 / mib;
  for (std::size_t i = 0; i < mib; ++i) child[table + i] = '\0';
  put_le(child, table, 7 | (8 << 20), 8);
  put_le(child, table + 8 * chunk_ratio, 6 | (9 << 20), 8);
  // The metadata: "has parent" in the file parameters, and a parent locator after the items.
  const std::size_t items = le(child, metadata + 10, 2);
  std::size_t end = 0;
  for (std::size_t i = 0; i < items; ++i) {
    const std::size_t entry = metadata + 32 + 32 * i;
    if (child.substr(entry, 16) == guid_bytes("CAA16737-FA36-4D43-B3B6-33F0AA44E76B")) {
      const std::size_t flags = metadata + le(child, entry + 16, 4) + 4;
      put_le(child, flags, le(child, flags, 4) | 2, 4);
    }
    end = std::max<std::size_t>(end, le(child, entry + 16, 4) + le(child, entry + 20, 4));
  }
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"parent_linkage", guid_text(data_write)},
      {"relative_path", ".\\base.vhdx"},
      {"absolute_win32_path", "C:\\vm\\base.vhdx"}};
  std::string locator = guid_bytes("B04AEFB7-D19E-4A81-B789-25B8E9445913") + std::string(4, '\0');
  put_le(locator, 18, pairs.size(), 2);
  std::string strings;
  const std::size_t first_string = locator.size() + 12 * pairs.size();
  for (const auto& [key, value] : pairs) {
    std::string entry(12, '\0');
    put_le(entry, 0, first_string + strings.size(), 4);
    strings += utf16le(key);
    put_le(entry, 4, first_string + strings.size(), 4);
    strings += utf16le(value);
    put_le(entry, 8, 2 * key.size(), 2);
    put_le(entry, 10, 2 * value.size(), 2);
    locator += entry;
  }
  locator += strings;
  const std::size_t place = (end + 7) / 8 * 8;
  child.replace(metadata + place, locator.size(), locator);
  std::string entry = guid_bytes("A8D35F2D-B30B-454D-ABF7-D3D84834AB0C") + std::string(16, '\0');
  put_le(entry, 16, place, 4);
  put_le(entry, 20, locator.size(), 4);
  put_le(entry, 24, 4, 4);  // required
  child.replace(metadata + 32 + 32 * items, 32, entry);
  put_le(child, metadata + 10, items + 1, 2);
  // Block 0 and its sector bitmap, one bit for each sector, the lowest bit first.
  std::string block(mib, '\xEE'), bitmap(mib, '\0');
  for (std::size_t sector = 0; sector < mib / 512; ++sector) {
    if (before.compare(sector * 512, 512, after, sector * 512, 512) == 0) continue;
    block.replace(sector * 512, 512, after, sector * 512, 512);
    bitmap[sector / 8] = static_cast<char>(bitmap[sector / 8] | (1 << (sector % 8)));
  }
  return child + block + bitmap;
}

TEST_F(ContainerImages, ADifferencingVhdxReadsItsSectorsFromItselfOrItsParent) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  // A file reaching past the first MiB, then changes that stay inside it: an archive bit
  // cleared, a file deleted, one renamed.
  std::ofstream(dir / "big.bin") << std::string(1100000, 'g');
  sh("mcopy -i floppy.img big.bin ::BIG.BIN && cp floppy.img after.img");
  sh("mattrib -i after.img -a ::README.TXT && mdel -i after.img ::DIR/SUB/F0.TXT && "
     "mren -i after.img ::DIR/TOOL.EXE ::DIR/NEW.EXE");
  sh("qemu-img convert -f raw -O vhdx -o block_size=1M floppy.img base.vhdx");
  const std::string before = bytes_of(dir / "floppy.img"), after = bytes_of(dir / "after.img");
  ASSERT_EQ(before.compare(mib, std::string::npos, after, mib), 0);
  ASSERT_NE(before.compare(0, mib, after, 0, mib), 0);
  ASSERT_NE(before.find('g', mib), std::string::npos);
  std::ofstream(dir / "child.vhdx", std::ios::binary)
      << differencing_child(bytes_of(dir / "base.vhdx"), before, after);

  const auto files = snapshot();
  std::string error;
  const auto disk = open_container(ImageFile::open((dir / "child.vhdx").string(), error),
                                   (dir / "child.vhdx").string(), error);
  ASSERT_TRUE(disk) << error;
  std::string bytes(after.size(), '\0');
  ASSERT_EQ(disk->size(), after.size());
  ASSERT_TRUE(
      disk->read(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
  EXPECT_TRUE(bytes == after) << "the disk differs from after.img";
  const ProgramRun raw = run("C=after.img");
  const ProgramRun child = run("C=child.vhdx");
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_NE(raw.out.find("C:\\DIR\\NEW.EXE"), std::string::npos) << raw.out;
  EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(screen_without_time(child.out), screen_without_time(raw.out));
  EXPECT_TRUE(snapshot() == files) << "a file of the directory changed";

  // Another VHDX named as the parent, and none.
  sh("qemu-img convert -f raw -O vhdx -o block_size=1M after.img base.vhdx");
  const ProgramRun wrong = run("C=child.vhdx");
  sh("rm base.vhdx");
  const ProgramRun orphan = run("C=child.vhdx");
  for (const auto& [refused, message] :
       {std::pair{wrong, std::string("parent base.vhdx does not fit")},
        std::pair{orphan, std::string("needs its parent \"C:\\vm\\base.vhdx\"")}}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("differencing VHDX"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
}

// A dynamic VHD by qemu-img marks every sector of its blocks present; with the bits of some
// sectors cleared (one in the middle of a bitmap byte, one at its end, a whole byte's eight),
// those sectors are not the disk's: they read as zeros, the others as the raw image.
TEST_F(ContainerImages, ADynamicVhdReadsTheSectorsItsBitmapLeavesOutAsZeros) {
  if (!make_floppy() || !require("qemu-img", "qemu-utils")) return;
  sh("qemu-img convert -f raw -O vpc floppy.img d.vhd");
  std::string vhd = bytes_of(dir / "d.vhd");
  std::string expected = bytes_of(dir / "floppy.img");
  auto be = [&vhd](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(vhd[at + i]);
    return value;
  };
  const std::size_t header = be(16, 8), table = be(header + 16, 8);
  const std::size_t bitmap = be(table, 4) * 512;  // block 0's bitmap, its data after it
  ASSERT_EQ(be(header + 32, 4), 2 * mib);
  ASSERT_EQ(static_cast<unsigned char>(vhd[bitmap + 4]), 0xFF);
  for (const std::size_t sector : {33, 37, 39, 48, 49, 50, 51, 52, 53, 54, 55}) {
    vhd[bitmap + sector / 8] =
        static_cast<char>(vhd[bitmap + sector / 8] & ~(0x80 >> (sector % 8)));
    expected.replace(sector * 512, 512, 512, '\0');
  }
  ASSERT_NE(expected, bytes_of(dir / "floppy.img"));  // the sectors held data
  std::ofstream(dir / "d.vhd", std::ios::binary | std::ios::trunc) << vhd;
  std::string error;
  const auto disk = open_container(ImageFile::open((dir / "d.vhd").string(), error),
                                   (dir / "d.vhd").string(), error);
  ASSERT_TRUE(disk) << error;
  ASSERT_GE(disk->size(), expected.size());
  std::string bytes(expected.size(), '\0');
  for (std::size_t at = 0; at < bytes.size(); at += 3000) {
    const std::size_t piece = std::min<std::size_t>(3000, bytes.size() - at);
    ASSERT_TRUE(
        disk->read(at, std::span(reinterpret_cast<std::uint8_t*>(bytes.data() + at), piece)));
  }
  for (std::size_t sector = 0; sector < expected.size() / 512; ++sector)
    EXPECT_EQ(bytes.compare(sector * 512, 512, expected, sector * 512, 512), 0) << sector;
}

}  // namespace
}  // namespace vaultless
