#pragma once
// The devices of a run on Windows: the console when standard output is one, otherwise a pipe or
// a file that gets the final screen as text.

#include <memory>

#include "platform/common/output_failure.h"
#include "platform/devices.h"

namespace vaultless {

class WindowsDevices {
 public:
  WindowsDevices();   // looks at standard output and input; touches nothing yet
  ~WindowsDevices();  // the control handler removed
  WindowsDevices(const WindowsDevices&) = delete;
  WindowsDevices& operator=(const WindowsDevices&) = delete;
  Devices devices();
  // After the display was handed back: how writing the screen into a pipe or file failed; the
  // console's own writes report nothing.
  OutputFailure close_output();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the chosen backends
};

}  // namespace vaultless
