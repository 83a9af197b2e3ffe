#pragma once
// The byte stream to standard output that the display and the speaker share, and the first of
// its writes that failed, which main reports once the run is over.

#include <mutex>
#include <string_view>

#include "platform/common/output_failure.h"

namespace vaultless {

// Writes whole byte strings to one file descriptor, one writer at a time, so that a beep never
// lands inside a half-written escape sequence of a screen update.
class TerminalOutput {
 public:
  explicit TerminalOutput(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  void write(std::string_view bytes);  // all of them, or as many as a broken stream takes
  // Closes the descriptor, which is where some file systems (NFS) report a failed write.
  void close();
  OutputFailure failure();  // the first failure of write or close; none when all went out

 private:
  void note_failure(int error_number);

  int fd_ = -1;           // where the bytes go
  std::mutex mutex_;      // held for the whole of one write; guards failed_errno_
  int failed_errno_ = 0;  // errno of the first failed write or close; 0 while none failed
};

}  // namespace vaultless
