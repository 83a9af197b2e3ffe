#pragma once
// In-memory devices for tests: a clock that ticks when waited on, a keyboard and speaker driven
// by the test, and a display that keeps what it was shown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace vaultless {

// A tick count that advances by one on every wait, so timed waits take no time.
class FakeClock : public Clock {
 public:
  std::uint32_t ticks() override { return now; }
  void wait_for_tick() override;

  std::uint32_t now = 0;                       // current tick count since midnight
  std::uint32_t waits = 0;                     // tick changes waited for so far
  std::function<void(std::uint32_t)> on_tick;  // called after each tick with the new count
};

// Flags set by the test.
class FakeKeyboard : public Keyboard {
 public:
  bool key_pressed() override { return key_down; }
  void clear_key_pressed() override { key_down = false; }
  bool break_requested() override { return break_down; }
  void clear_break_requested() override { break_down = false; }
  void discard_pending_keys() override { ++discards; }
  void begin_wait() override { ++waits_begun; }
  void end_wait() override { ++waits_ended; }

  bool key_down = false;    // a key went down since the last clear
  bool break_down = false;  // Ctrl+Break is pending
  int discards = 0;         // times the pending keys were dropped
  int waits_begun = 0;      // timed waits begun
  int waits_ended = 0;      // timed waits ended
};

// Records each tone.
class FakeSpeaker : public Speaker {
 public:
  struct Tone {
    double frequency_hz = 0;  // pitch of the tone
    double seconds = 0;       // length of the tone
  };
  void start_tone(double frequency_hz, double seconds) override;
  void finish() override { ++finishes; }

  std::vector<Tone> tones;  // every tone started, in order
  int finishes = 0;         // times the end waited for the tone
};

// Keeps a copy of the screen at each draw.
class MemoryDisplay : public Display {
 public:
  explicit MemoryDisplay(int rows = 25) : rows_(rows) {}
  int rows() const override { return rows_; }
  void take() override { ++takes; }
  void changed(const TextScreen&) override { ++changes; }
  void flush(const TextScreen& screen) override;
  void finish(const TextScreen& screen) override;

  int takes = 0;                    // times the display was taken
  int changes = 0;                  // change notices received
  int flushes = 0;                  // full draws asked for
  bool finished = false;            // the run has handed the display back
  std::optional<TextScreen> shown;  // the screen as last flushed or finished
  std::string text() const;         // the shown screen as a pipe would get it

 private:
  int rows_ = 25;  // rows of the screen
};

// A set of in-memory devices wired together.
struct MemoryDevices {
  explicit MemoryDevices(int rows = 25) : display(rows) {}
  Devices devices() { return {&display, &clock, &keyboard, &speaker}; }

  MemoryDisplay display;  // what the run showed
  FakeClock clock;        // the tick count
  FakeKeyboard keyboard;  // key presses and Ctrl+Break
  FakeSpeaker speaker;    // beeps
};

}  // namespace vaultless
