#pragma once
// The DOS attribute byte of a Linux file: as file servers and Windows compatibility layers keep
// it in user.DOSATTRIB, as the vfat driver keeps it, or made up from the file's type and mode.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vaultless {

inline constexpr const char* dos_attribute_xattr = "user.DOSATTRIB";  // where Samba keeps them

std::optional<std::uint8_t> decode_dosattrib(std::string_view blob);  // nothing: not its format
std::optional<std::uint8_t> read_fat_attribute(int directory_fd, const char* name);  // vfat ioctl
std::uint8_t attribute_of_mode(bool directory, bool owner_may_write);  // nothing recorded
std::uint8_t with_entry_type(std::uint8_t stored, bool directory);     // directory bit as it is
// Hidden when the name starts with "." (but for "." and ".."), whatever is stored, as Samba
// and Windows compatibility layers show such names.
std::uint8_t with_dot_name_hidden(std::uint8_t attribute, std::string_view name);

}  // namespace vaultless
