#pragma once
// Which failed writes of the program's output the user is told of, and how the run then ends.
// The output backend keeps the first failure of the run; once the display has been handed back,
// main passes it with the run's status to status_after_output, which is the exit status.

#include <cstdio>
#include <string>

namespace vaultless {

// The first write of the program's output that failed.
struct OutputFailure {
  bool failed = false;       // some output could not be written
  bool reader_gone = false;  // the reader of a pipe closed it (`| head -1`): nothing is lost
  std::string reason;        // the system's words for the failure, e.g. "No space left on device"
};

// The exit status of a run that finished but whose output could not be written.
inline constexpr int output_failure_status = 3;

// A failure other than a reader that went away gets one line on `errors` and makes the run
// fail: with output_failure_status, or the run's own status when it failed already.
int status_after_output(int run_status, const OutputFailure& failure, std::FILE* errors);

}  // namespace vaultless
