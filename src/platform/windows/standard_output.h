#pragma once
// The text screen for a pipe or a file: nothing while the run goes on, the final screen as UTF-8
// text at the end, written byte for byte (no CR is added before LF).

#include <windows.h>

#include <string_view>

#include "platform/common/output_failure.h"
#include "platform/devices.h"

namespace vaultless {

// Writes all the bytes to the handle; when it takes them not all, what went wrong.
OutputFailure write_all(HANDLE output, std::string_view bytes);

class PipeOutputDisplay : public Display {
 public:
  static constexpr int screen_rows = 25;

  explicit PipeOutputDisplay(HANDLE output) : output_(output) {}
  int rows() const override { return screen_rows; }
  void take() override {}
  void changed(const TextScreen&) override {}
  void flush(const TextScreen&) override {}
  void finish(const TextScreen& screen) override;
  const OutputFailure& failure() const { return failure_; }  // of the final screen's write

 private:
  HANDLE output_ = INVALID_HANDLE_VALUE;  // standard output
  bool finished_ = false;                 // the final screen has been written
  OutputFailure failure_;                 // how its write failed, if it did
};

}  // namespace vaultless
