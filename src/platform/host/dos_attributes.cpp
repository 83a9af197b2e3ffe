#include "platform/host/dos_attributes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/volume.h"

namespace vaultless {
namespace {

// The bits a stored attribute may give; the directory bit comes from the entry itself, and a
// volume label never stands for a file.
constexpr std::uint8_t stored_bits = attribute_bits::read_only | attribute_bits::hidden |
                                     attribute_bits::system | attribute_bits::archive;

// Little-endian reads of the binary form, bounds checked.
struct BlobReader {
  std::string_view bytes;  // the whole extended attribute
  std::size_t offset = 0;  // where the next field starts

  void align(std::size_t to) { offset = (offset + to - 1) / to * to; }
  bool has(std::size_t count) const {
    return offset <= bytes.size() && bytes.size() - offset >= count;
  }
  std::uint32_t read(std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + k])) << (8 * k);
    offset += count;
    return value;
  }
};

// A hexadecimal digit's value; -1 for any other character.
int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// The text form ("0x20") read as Samba reads it, like sscanf's "%x": blanks first, a sign, an
// optional 0x, then hexadecimal digits up to the first other character, too many of them giving
// all bits. Nothing without a digit: Samba then shows whatever its variable held before.
std::optional<std::uint32_t> parse_hex_text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const auto digit_at = [&](std::size_t k) { return k < text.size() ? hex_digit(text[k]) : -1; };
  // "0x" counts as a prefix only before a digit; otherwise the "0" alone is the number.
  if (digit_at(at) == 0 && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
      digit_at(at + 2) >= 0)
    at += 2;
  if (digit_at(at) < 0) return std::nullopt;
  std::uint64_t value = 0;
  bool overflow = false;
  for (int digit = digit_at(at); digit >= 0; digit = digit_at(++at)) {
    overflow = overflow || value > (~std::uint64_t{0} >> 4);
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  if (overflow) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(negative ? ~value + 1 : value);
}

// The binary form after the text's NUL: version, the union's own copy of it, then the
// version's fields, laid out as NDR lays them (4-byte alignment). Samba takes the attribute
// field of every version, whatever the valid-flags field says.
std::optional<std::uint32_t> parse_binary(BlobReader blob) {
  blob.align(2);
  if (!blob.has(4)) return std::nullopt;
  const std::uint32_t version = blob.read(2);
  if (blob.read(2) != version) return std::nullopt;
  blob.align(4);
  // Bytes that each version's fields take, up to and including its last fixed field.
  switch (version) {
    case 1:  // attrib, ea_size, size, alloc_size, create_time, change_time
      if (!blob.has(40)) return std::nullopt;
      return blob.read(4);
    case 2:  // flags, attrib, ea_size, size, alloc_size, create, change, write time, name
      if (!blob.has(53)) return std::nullopt;  // the name takes one byte at least
      blob.read(4);
      return blob.read(4);
    case 3:    // valid_flags, attrib, ea_size, size, alloc_size, create_time, change_time
    case 4:    // valid_flags, attrib, itime, create_time
    case 5: {  // valid_flags, attrib, create_time
      const std::size_t size = version == 3 ? 44 : version == 4 ? 24 : 16;
      if (!blob.has(size)) return std::nullopt;
      blob.read(4);
      return blob.read(4);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Text alone (to the end, or to a NUL that ends the value) is the old form; anything after the
// NUL is the binary form, and it alone decides: when it cannot be read, Samba takes nothing
// from the value, not even the text.
std::optional<std::uint8_t> decode_dosattrib(std::string_view blob) {
  if (blob.empty()) return std::nullopt;
  // "0x" and two hexadecimal digits, alone or before a NUL that ends the value: the text form
  // as it is mostly written, read as the parse below reads it, for every file that has one.
  if ((blob.size() == 4 || (blob.size() == 5 && blob[4] == '\0')) && blob[0] == '0' &&
      (blob[1] == 'x' || blob[1] == 'X')) {
    const int high = hex_digit(blob[2]);
    const int low = hex_digit(blob[3]);
    if (high >= 0 && low >= 0) return static_cast<std::uint8_t>(((high << 4) | low) & stored_bits);
  }
  const auto end_of_text = blob.find('\0');
  const std::optional<std::uint32_t> attrib =
      end_of_text == std::string_view::npos || end_of_text + 1 == blob.size()
          ? parse_hex_text(blob.substr(0, end_of_text))
          : parse_binary(BlobReader{blob, end_of_text + 1});
  if (!attrib) return std::nullopt;
  return static_cast<std::uint8_t>(*attrib & stored_bits);
}

std::optional<std::uint8_t> read_fat_attribute(int directory_fd, const char* name) {
  const int fd =
      openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::uint32_t attrib = 0;
  const int result = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrib);
  close(fd);
  if (result != 0) return std::nullopt;
  return static_cast<std::uint8_t>(attrib & stored_bits);
}

std::uint8_t attribute_of_mode(bool directory, bool owner_may_write) {
  std::uint8_t attribute = directory ? attribute_bits::directory : attribute_bits::archive;
  if (!owner_may_write) attribute |= attribute_bits::read_only;
  return attribute;
}

std::uint8_t with_entry_type(std::uint8_t stored, bool directory) {
  const std::uint8_t attribute = stored & stored_bits;
  return directory ? static_cast<std::uint8_t>(attribute | attribute_bits::directory) : attribute;
}

std::uint8_t with_dot_name_hidden(std::uint8_t attribute, std::string_view name) {
  if (!name.starts_with('.') || name == "." || name == "..") return attribute;
  return static_cast<std::uint8_t>(attribute | attribute_bits::hidden);
}

}  // namespace vaultless
