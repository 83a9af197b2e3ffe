#pragma once
// Code page 437, the PC's character set: glyphs, conversion from and to UTF-8, and DOS's capitals.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vaultless {

std::string_view cp437_glyph(std::uint8_t code);             // the code's glyph as UTF-8
std::optional<std::uint8_t> cp437_code(char32_t character);  // the code that shows a character
std::string utf8_to_cp437(std::string_view text, char replacement);  // unknown ones: replacement
std::string cp437_to_utf8(std::string_view text);                    // every code as its glyph
std::string upper_case(std::string_view text);                       // the text in DOS capitals

// DOS's capitals by code: every character of every path and of every alias's basis is
// converted, so the table is here, for the compiler to inline its look-up.
inline constexpr std::array<std::uint8_t, 256> capital_codes = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code)
    table[code] = static_cast<std::uint8_t>(code);
  for (std::size_t code = 'a'; code <= 'z'; ++code)
    table[code] = static_cast<std::uint8_t>(code - 32);
  table[0x81] = 0x9A;
  table[0x82] = 0x90;
  table[0x84] = 0x8E;
  table[0x86] = 0x8F;
  table[0x87] = 0x80;
  table[0x94] = 0x99;
  table[0xA4] = 0xA5;
  return table;
}();

// a-z and seven accented letters
inline std::uint8_t upper_case_code(std::uint8_t code) {
  return capital_codes[code];
}

// The `length` codes from `text` in DOS capitals, where they stand.
inline void upper_case_in_place(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(upper_case_code(static_cast<std::uint8_t>(text[i])));
}

}  // namespace vaultless
