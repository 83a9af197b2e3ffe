#pragma once
// Code page 437, the PC's character set: glyphs, conversion from and to UTF-8, and DOS's capitals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vaultless {

std::string_view cp437_glyph(std::uint8_t code);             // the code's glyph as UTF-8
std::optional<std::uint8_t> cp437_code(char32_t character);  // the code that shows a character
std::string utf8_to_cp437(std::string_view text, char replacement);  // unknown ones: replacement
std::string cp437_to_utf8(std::string_view text);                    // every code as its glyph
std::uint8_t upper_case_code(std::uint8_t code);  // a-z and seven accented letters
std::string upper_case(std::string_view text);    // the text in DOS capitals

}  // namespace vaultless
