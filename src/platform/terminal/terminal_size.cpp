/*
 * Asks the terminal driver for the window size; a failed request gives zeros.
 */
#include "platform/terminal/terminal_size.h"

#include <sys/ioctl.h>

namespace vaultless {

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

}  // namespace vaultless
