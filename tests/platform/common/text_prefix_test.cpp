// Two texts compared a word at a time, against the same comparison made byte by byte.

#include "platform/common/text_prefix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vaultless {
namespace {

// Texts of 0 to 140 bytes (past a 64-byte block, twice) that differ in one byte at each place,
// by one bit or by the high bit, and texts of which one begins the other.
TEST(TextPrefix, AgreesWithAByteComparison) {
  for (std::size_t length = 0; length <= 140; ++length) {
    std::string a;
    for (std::size_t i = 0; i < length; ++i) a.push_back(static_cast<char>('A' + i % 23));
    EXPECT_TRUE(same_text(a, a)) << length;
    EXPECT_EQ(common_prefix_length(a, a), length);
    for (std::size_t at = 0; at < length; ++at) {
      for (const int flip : {0x01, 0x80}) {
        std::string b = a;
        b[at] = static_cast<char>(b[at] ^ flip);
        ASSERT_FALSE(same_text(a, b)) << length << " " << at;
        ASSERT_EQ(common_prefix_length(a, b), at) << length << " " << at;
      }
      const std::string head = a.substr(0, at);
      ASSERT_FALSE(same_text(a, head)) << length << " " << at;
      ASSERT_EQ(common_prefix_length(a, head), at) << length << " " << at;
    }
  }
}

}  // namespace
}  // namespace vaultless
