#pragma once
// A whole machine in memory for tests: devices, drives of in-memory volumes, and a program.
// MemoryMachine is the machine alone, for tests that make one per case; ProgramFixture is the
// same as a GoogleTest fixture.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "console/stack_guard.h"
#include "platform/common/screen_as_text.h"
#include "platform/dos_services.h"
#include "run/program.h"
#include "support/memory/memory_devices.h"
#include "support/memory/memory_volume.h"

namespace vaultless {

class MemoryMachine {
 public:
  // `stack_budget`: the bytes the walk's calls may use below the frame that makes the machine.
  explicit MemoryMachine(std::size_t stack_budget = std::size_t{4} << 20) : stack_(stack_budget) {}

  // A drive of the map, created on first use; letter 'C' is drive 3.
  MemoryVolume& drive(char letter) {
    const DriveNumber number = drive_of_letter(letter).value();
    auto& view = views_[number];
    if (!view) {
      auto volume = std::make_unique<MemoryVolume>();
      view = volume.get();
      pending_[number] = std::move(volume);
    }
    return *view;
  }
  // Puts a volume of the test's own kind into the map.
  void put_drive(char letter, std::unique_ptr<Volume> volume) {
    pending_[drive_of_letter(letter).value()] = std::move(volume);
  }

  // The whole run for a command tail; returns the exit status.
  int run(std::string_view tail) {
    start();
    return run_program(*console_, *dos_, stack_, tail);
  }

  // A Program for calling single parts of the run.
  Program& program() {
    start();
    if (!program_)
      program_ = std::make_unique<Program>(Program{Globals{}, *console_, *dos_, stack_});
    return *program_;
  }

  // The console, made with the drive map at the first use of this, run or program.
  Console& console() {
    start();
    return *console_;
  }

  // Row `number` of the screen as the console holds it, without trailing blanks.
  std::string row(int number) const { return row_text(console_->screen(), number); }
  // The screen as a pipe would get it at the end.
  std::string text() const { return screen_as_text(console_->screen()); }

  MemoryDevices devices;  // display, clock, keyboard and speaker of the run

 private:
  void start() {
    if (console_) return;
    DriveMap map = std::move(pending_);
    console_ = std::make_unique<Console>(devices.devices());
    dos_ = std::make_unique<DosServices>(std::move(map));
  }

  std::map<DriveNumber, MemoryVolume*> views_;  // drives made by drive(), owned by the map
  DriveMap pending_;                            // the drive map until the first run
  std::unique_ptr<Console> console_;            // made at the first run
  std::unique_ptr<DosServices> dos_;            // made at the first run
  StackGuard stack_;                            // the walk's stack check
  std::unique_ptr<Program> program_;            // for single parts
};

class ProgramFixture : public ::testing::Test, public MemoryMachine {};

// The number of the run-time error a call ends with, 0 when it returns.
inline int run_time_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace vaultless
