#pragma once
// The ANSI/VT control sequences the terminal display sends.

#include <cstdint>
#include <string>
#include <string_view>

namespace vaultless {

namespace vt {
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view autowrap_off = "\x1b[?7l";
constexpr std::string_view autowrap_on = "\x1b[?7h";
constexpr std::string_view default_colours = "\x1b[0m";
constexpr std::string_view clear_all = "\x1b[H\x1b[2J";  // home, then every cell blank
constexpr std::string_view full_scroll_region = "\x1b[r";
constexpr std::string_view index =
    "\x1b"
    "D";  // down one row; on the bottom row, scrolls up
// Cancels an escape sequence that a write cut off, so what follows is read from its start.
constexpr std::string_view cancel = "\x18";
}  // namespace vt

std::string colour_sequence(std::uint8_t attribute);             // SGR for a PC colour attribute
void append_cursor_move(std::string& out, int row, int column);  // CUP, both counted from 1

}  // namespace vaultless
