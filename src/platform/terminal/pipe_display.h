#pragma once
// The text screen for a pipe, a file or a terminal that cannot place the cursor: nothing while
// the run goes on, the final screen as UTF-8 text at the end. A terminal on standard input is
// taken from take() to finish() so that a single key press, not only Enter, ends a timed wait.

#include "platform/devices.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminal_output.h"

namespace vaultless {

class PipeDisplay : public Display {
 public:
  static constexpr int screen_rows = 25;

  // keys: the mode of the terminal on standard input, or nullptr when there is none.
  explicit PipeDisplay(TerminalOutput& output, TerminalMode* keys = nullptr)
      : output_(output), keys_(keys) {}
  ~PipeDisplay() override;  // the keys' terminal as found, should the run not have finished
  int rows() const override { return screen_rows; }
  void take() override;
  void changed(const TextScreen&) override {}
  void flush(const TextScreen&) override {}
  void finish(const TextScreen& screen) override;

 private:
  TerminalOutput& output_;        // standard output
  TerminalMode* keys_ = nullptr;  // the terminal that keys come from, if any
  bool keys_taken_ = false;       // its mode is the program's until finish()
  bool finished_ = false;         // the final screen has been written
};

}  // namespace vaultless
