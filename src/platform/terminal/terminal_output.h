#pragma once
// The byte stream to standard output that the display and the speaker share.

#include <mutex>
#include <string_view>

namespace vaultless {

// Writes whole byte strings to one file descriptor, one writer at a time, so that a beep never
// lands inside a half-written escape sequence of a screen update.
class TerminalOutput {
 public:
  explicit TerminalOutput(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  void write(std::string_view bytes);  // all of them, or as many as a broken stream takes

 private:
  int fd_ = -1;       // where the bytes go
  std::mutex mutex_;  // held for the whole of one write
};

}  // namespace vaultless
