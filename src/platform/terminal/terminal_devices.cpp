#include "platform/terminal/terminal_devices.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/terminal/pipe_display.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_speaker.h"

namespace vaultless {
namespace {

// A terminal that can place the cursor; TERM unset or "dumb" is treated as a pipe.
bool cursor_terminal(int fd, std::string_view term) {
  return isatty(fd) == 1 && !term.empty() && term != "dumb";
}

bool linux_console(std::string_view term) {
  return term == "linux" || term.starts_with("linux-");
}

std::string_view term_variable() {
  const char* term = std::getenv("TERM");
  return term ? term : "";
}

}  // namespace

struct TerminalDevices::Impl {
  Impl()
      : terminal(cursor_terminal(STDOUT_FILENO, term_variable())),
        keyboard(isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1, terminal ? nullptr : &keys) {
    if (terminal) {
      display = std::make_unique<TerminalDisplay>(output, mode);
      speaker = std::make_unique<TerminalSpeaker>(output, linux_console(term_variable()));
    } else {
      display = std::make_unique<PipeDisplay>(output);
      speaker = std::make_unique<SilentSpeaker>();
    }
  }

  // Declared first so that it is undone last, after the display gave the terminal back.
  SignalHandlers signals;
  bool terminal = false;                 // standard output is a terminal that places the cursor
  TerminalOutput output{STDOUT_FILENO};  // standard output
  TerminalMode mode{STDOUT_FILENO};      // its mode while the screen is drawn
  // Standard input's terminal while the screen goes into a pipe: during each timed wait, keys
  // count as soon as typed.
  TerminalMode keys{STDIN_FILENO, TerminalUse::keys_only};
  SystemClock clock;                 // ticks from the local time of day
  TerminalKeyboard keyboard;         // standard input, when it is a terminal
  std::unique_ptr<Speaker> speaker;  // the bell, or nothing for a pipe
  std::unique_ptr<Display> display;  // the terminal or the pipe
};

TerminalDevices::TerminalDevices() : impl_(std::make_unique<Impl>()) {}

TerminalDevices::~TerminalDevices() = default;

Devices TerminalDevices::devices() {
  return {impl_->display.get(), &impl_->clock, &impl_->keyboard, impl_->speaker.get()};
}

OutputFailure TerminalDevices::close_output() {
  impl_->output.close();
  return impl_->output.failure();
}

}  // namespace vaultless
