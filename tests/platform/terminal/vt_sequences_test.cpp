// PC colour attributes as the terminal's SGR sequences.

#include "platform/terminal/vt_sequences.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vaultless {
namespace {

using namespace std::chrono_literals;

TEST(Colours, PcAttributesBecomeSgr) {
  struct Case {
    std::uint8_t attribute;
    std::string_view sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},          // light grey on black: the terminal's own colours
      {0x0e, "\x1b[0;93;40m"},    // yellow on black
      {0x01, "\x1b[0;34;40m"},    // blue: PC bit 0 is ANSI bit 2
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x03, "\x1b[0;36;40m"},    // cyan
      {0x1f, "\x1b[0;97;44m"},    // white on blue
      {0x70, "\x1b[0;30;47m"},    // black on light grey
      {0x8e, "\x1b[0;93;40;5m"},  // blinking yellow
      {0x87, "\x1b[0;5m"},        // blinking light grey on black
      {0x5d, "\x1b[0;95;45m"},    // light magenta on magenta
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_sequence(c.attribute), c.sgr) << "attribute " << int{c.attribute};
}

}  // namespace
}  // namespace vaultless
