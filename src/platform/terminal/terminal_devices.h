#pragma once
// The devices of a run on Linux: a terminal when standard output is one that can place the
// cursor, otherwise a pipe that gets the final screen as text.

#include <memory>

#include "platform/common/output_failure.h"
#include "platform/devices.h"

namespace vaultless {

class TerminalDevices {
 public:
  TerminalDevices();   // looks at standard output and TERM; touches nothing yet
  ~TerminalDevices();  // the terminal as it was found, should the run not have finished
  TerminalDevices(const TerminalDevices&) = delete;
  TerminalDevices& operator=(const TerminalDevices&) = delete;
  Devices devices();
  // After the display's finish: closes standard output; the first write or close that failed.
  OutputFailure close_output();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the chosen backends
};

}  // namespace vaultless
