#include "platform/terminal/terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/terminal_mode.h"

namespace vaultless {

void TerminalOutput::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  while (!bytes.empty()) {
    // A terminal given back by a signal handler must not get another screen update.
    if (!TerminalMode::drawing_allowed()) return;
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the stream non-blocking: wait until it takes bytes again.
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;  // a closed pipe or a hung-up terminal: nothing more can be shown
    }
  }
}

}  // namespace vaultless
