#include "platform/containers/container_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/common/big_endian.h"
#include "platform/common/little_endian.h"

namespace vaultless {
namespace {

constexpr std::size_t head_bytes = 512;    // what the signatures at the start need
constexpr std::size_t footer_bytes = 512;  // a VHD's footer (511 bytes in the oldest ones)

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// TeleDisk's header check: CRC-16 of its first ten bytes, polynomial A097h, starting at 0.
std::uint16_t teledisk_crc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0xA097)
                                : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

bool is_teledisk(std::span<const std::uint8_t> head) {
  if (head.size() < 12 || !(starts_with(head, "TD") || starts_with(head, "td"))) return false;
  return teledisk_crc(head.first(10)) == read_le16(head.data() + 10);
}

bool is_vdi(std::span<const std::uint8_t> head) {
  return head.size() >= 0x48 && read_le32(head.data() + 0x40) == 0xBEDA107F;
}

// A VHD footer at the end of the file: every fixed VHD, and the copy of a dynamic one.
// The footer's check holds: its big-endian field at 64 is the one's complement of the sum of its
// other bytes. A raw image whose last sector only begins like a footer (leftovers of a converted
// disk) stays raw.
bool is_vhd_footer(std::span<const std::uint8_t> footer) {
  constexpr std::size_t check_at = 64;
  if (!starts_with(footer, "conectix") || footer.size() < check_at + 4) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < footer.size(); ++i)
    if (i < check_at || i >= check_at + 4) sum += footer[i];
  return read_be(footer.data() + check_at, 4) == static_cast<std::uint32_t>(~sum);
}

bool has_vhd_footer(const ImageSource& file) {
  if (file.size() < footer_bytes) return false;
  std::array<std::uint8_t, footer_bytes> footer{};
  if (!file.read(file.size() - footer_bytes, footer)) return false;
  return is_vhd_footer(footer) || is_vhd_footer(std::span<const std::uint8_t>(footer).subspan(1));
}

}  // namespace

ContainerFormat detect_container(const ImageSource& file) {
  std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(head_bytes, file.size()));
  if (!file.read(0, bytes)) return ContainerFormat::raw;
  const std::span<const std::uint8_t> head(bytes);
  if (starts_with(head, "vhdxfile")) return ContainerFormat::vhdx;
  if (starts_with(head, "conectix")) return ContainerFormat::vhd;
  if (starts_with(head, "QFI\xFB")) return ContainerFormat::qcow;
  if (starts_with(head, "KDMV") || starts_with(head, "COWD") ||
      starts_with(head, "# Disk DescriptorFile"))
    return ContainerFormat::vmdk;
  if (is_vdi(head)) return ContainerFormat::vdi;
  if (starts_with(head, std::string_view("EVF\x09\x0D\x0A\xFF\x00", 8)) ||
      starts_with(head, std::string_view("EVF2\x0D\x0A\x81\x00", 8)))
    return ContainerFormat::ewf;
  if (starts_with(head, "IMD ")) return ContainerFormat::imd;
  if (is_teledisk(head)) return ContainerFormat::teledisk;
  if (starts_with(head, "CQ\x14")) return ContainerFormat::copyqm;
  if (has_vhd_footer(file)) return ContainerFormat::vhd;
  return ContainerFormat::raw;
}

std::string_view container_name(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::raw:
      return "raw";
    case ContainerFormat::vhd:
      return "VHD";
    case ContainerFormat::vhdx:
      return "VHDX";
    case ContainerFormat::qcow:
      return "qcow";
    case ContainerFormat::vmdk:
      return "VMDK";
    case ContainerFormat::vdi:
      return "VDI";
    case ContainerFormat::ewf:
      return "EnCase (EWF)";
    case ContainerFormat::imd:
      return "ImageDisk";
    case ContainerFormat::teledisk:
      return "TeleDisk";
    case ContainerFormat::copyqm:
      return "CopyQM";
  }
  return "unknown";
}

}  // namespace vaultless
