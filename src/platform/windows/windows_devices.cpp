#include "platform/windows/windows_devices.h"

#include <windows.h>

#include "platform/windows/beep_speaker.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_keyboard.h"
#include "platform/windows/standard_output.h"
#include "platform/windows/windows_clock.h"

namespace vaultless {
namespace {

// A pipe or a file has no speaker of its own, as on Linux.
class SilentSpeaker : public Speaker {
 public:
  void start_tone(double, double) override {}
  void finish() override {}
};

}  // namespace

struct WindowsDevices::Impl {
  Impl()
      : output(GetStdHandle(STD_OUTPUT_HANDLE)),
        console(console_window_rows(output) > 0),
        keyboard(GetStdHandle(STD_INPUT_HANDLE)) {
    if (console) {
      display = std::make_unique<ConsoleDisplay>(output);
      speaker = std::make_unique<BeepSpeaker>();
    } else {
      auto to_pipe = std::make_unique<PipeOutputDisplay>(output);
      pipe = to_pipe.get();
      display = std::move(to_pipe);
      speaker = std::make_unique<SilentSpeaker>();
    }
  }

  // Declared first so that it is removed last.
  ConsoleBreak control;
  HANDLE output = INVALID_HANDLE_VALUE;  // standard output
  bool console = false;                  // standard output is a console screen buffer
  WindowsClock clock;                    // ticks from the local time of day
  ConsoleKeyboard keyboard;              // standard input, when it is a console
  std::unique_ptr<Speaker> speaker;      // Beep, or nothing for a pipe
  std::unique_ptr<Display> display;      // the console or the pipe
  PipeOutputDisplay* pipe = nullptr;     // the display when it is the pipe
};

WindowsDevices::WindowsDevices() : impl_(std::make_unique<Impl>()) {}

WindowsDevices::~WindowsDevices() = default;

Devices WindowsDevices::devices() {
  return {impl_->display.get(), &impl_->clock, &impl_->keyboard, impl_->speaker.get()};
}

OutputFailure WindowsDevices::close_output() {
  return impl_->pipe != nullptr ? impl_->pipe->failure() : OutputFailure{};
}

}  // namespace vaultless
