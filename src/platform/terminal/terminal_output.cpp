#include "platform/terminal/terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/terminal/terminal_mode.h"

namespace vaultless {

void TerminalOutput::note_failure(int error_number) {
  if (failed_errno_ == 0) failed_errno_ = error_number;
}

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
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
        note_failure(errno);
        return;
      }
    } else {
      // A full disk, a closed pipe, a hung-up terminal: nothing more can be shown.
      note_failure(written < 0 ? errno : EIO);
      return;
    }
  }
}

void TerminalOutput::close() {
  std::lock_guard lock(mutex_);
  // After EINTR the descriptor is closed all the same on Linux; only a real error is kept.
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) note_failure(errno);
  fd_ = -1;
}

OutputFailure TerminalOutput::failure() {
  std::lock_guard lock(mutex_);
  if (failed_errno_ == 0) return {};
  return {true, failed_errno_ == EPIPE, std::generic_category().message(failed_errno_)};
}

}  // namespace vaultless
