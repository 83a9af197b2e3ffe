#pragma once
// The size of the terminal window, as the terminal reports it.

namespace vaultless {

// Rows and columns of a terminal; 0 where the terminal does not say.
struct TerminalSize {
  int rows = 0;     // window height in character cells
  int columns = 0;  // window width in character cells
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

TerminalSize terminal_size(int fd);  // {0, 0} when fd is no terminal or does not say

}  // namespace vaultless
