// The tests of a text for kinds of byte, eight at a time, against the same test made byte by byte.

#include "platform/common/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vaultless {
namespace {

// Every byte at every place of texts of 0 to 20 bytes, among bytes next to the kinds sought (0,
// 10, a high bit over 9, 255, the characters beside "*" and "?"), where a borrow or a carry from
// one byte to the next would show.
TEST(ByteScan, FindsWhatAByteLoopFinds) {
  const std::uint8_t backgrounds[] = {0x00, 0x0A, 0x89, 0xFF, '+', ')', '>', '@', 'A'};
  for (const std::uint8_t background : backgrounds) {
    for (std::size_t length = 0; length <= 20; ++length) {
      const std::string plain(length, static_cast<char>(background));
      const bool plain_control = background >= 1 && background <= 9;
      EXPECT_EQ((holds_byte_between<0, 10>(plain)), plain_control) << length;
      EXPECT_FALSE((holds_either_byte<'*', '?'>(plain))) << int{background} << " " << length;
      EXPECT_FALSE(holds_byte<'\\'>(plain)) << int{background} << " " << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (int code = 0; code < 256; ++code) {
          std::string text = plain;
          text[at] = static_cast<char>(code);
          const bool control = code >= 1 && code <= 9;
          const bool wildcard = code == '*' || code == '?';
          ASSERT_EQ(holds_byte<'\\'>(text), code == '\\')
              << int{background} << " " << length << " " << at << " " << code;
          ASSERT_EQ((holds_byte_between<0, 10>(text)), control)
              << int{background} << " " << length << " " << at << " " << code;
          ASSERT_EQ((holds_either_byte<'*', '?'>(text)), wildcard)
              << int{background} << " " << length << " " << at << " " << code;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vaultless
