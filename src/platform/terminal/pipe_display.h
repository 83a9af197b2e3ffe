#pragma once
// The text screen for a pipe, a file or a terminal that cannot place the cursor: nothing while
// the run goes on, the final screen as UTF-8 text at the end. A terminal on standard input is
// left to the keyboard, which takes it for the length of each timed wait only.

#include "platform/devices.h"
#include "platform/terminal/terminal_output.h"

namespace vaultless {

class PipeDisplay : public Display {
 public:
  static constexpr int screen_rows = 25;

  explicit PipeDisplay(TerminalOutput& output) : output_(output) {}
  int rows() const override { return screen_rows; }
  void take() override {}
  void changed(const TextScreen&) override {}
  void flush(const TextScreen&) override {}
  void finish(const TextScreen& screen) override;

 private:
  TerminalOutput& output_;  // standard output
  bool finished_ = false;   // the final screen has been written
};

}  // namespace vaultless
