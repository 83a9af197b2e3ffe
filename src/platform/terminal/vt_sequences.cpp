#include "platform/terminal/vt_sequences.h"

#include <array>

namespace vaultless {
namespace {

// ANSI colour number of each PC colour 0 to 7: the PC counts blue, green, red as bits 0, 1, 2,
// ANSI counts red, green, blue.
constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t blink_bit = 0x80;
constexpr std::uint8_t light_grey_on_black = 0x07;  // shown as the terminal's own colours

}  // namespace

std::string colour_sequence(std::uint8_t attribute) {
  std::string sgr = "\x1b[0";
  if ((attribute & ~blink_bit) != light_grey_on_black) {
    const int foreground = attribute & 0x0f;
    const int background = (attribute >> 4) & 0x07;
    const int ansi_foreground =
        foreground < 8 ? 30 + ansi_of_pc[foreground] : 90 + ansi_of_pc[foreground - 8];
    sgr +=
        ';' + std::to_string(ansi_foreground) + ';' + std::to_string(40 + ansi_of_pc[background]);
  }
  if (attribute & blink_bit) sgr += ";5";
  return sgr + 'm';
}

void append_cursor_move(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace vaultless
