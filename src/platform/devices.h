#pragma once
// The PC's devices as the console sees them: the display that shows the text screen, the BIOS
// timer tick, the keyboard and the speaker. Each has a real backend (a terminal or a pipe on
// Linux) and an in-memory one for tests.
//
// Order of calls in a run: the console writes cells into a TextScreen and tells the Display after
// each change (changed), which may draw at most every few tens of milliseconds; before a wait or a
// beep it asks for a full draw (flush). The first clear_screen takes the display (take): until
// then nothing of the terminal has been touched. At the end, normal or fatal, the console lets a
// sounding tone finish (Speaker::finish) and hands the display back (finish), which leaves the
// terminal as it was found with its cursor where the screen's cursor stands, or writes the final
// screen as text into a pipe. Waits read the tick count (Clock::ticks) and sleep until it changes
// (Clock::wait_for_tick); a timed wait is bracketed by Keyboard::begin_wait and end_wait, so that
// a keyboard may watch more closely for that time only. The keyboard's flags are set from outside
// at any moment and only the console clears them.

#include <cstdint>

#include "platform/text_screen.h"

namespace vaultless {

// Shows the text screen to the user.
class Display {
 public:
  virtual ~Display() = default;
  virtual int rows() const = 0;                 // rows of the screen: the terminal's, else 25
  virtual void take() = 0;                      // the program now owns the whole display
  virtual void changed(const TextScreen&) = 0;  // cells changed; draw when it is due
  virtual void flush(const TextScreen&) = 0;    // draw everything now
  virtual void finish(const TextScreen&) = 0;   // end of the run: last draw, hand the display back
};

// The BIOS timer: ticks since midnight, 1,193,180 / 65,536 of them a second.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t ticks() = 0;  // ticks since local midnight, read in one piece
  virtual void wait_for_tick() = 0;   // returns once the tick count has changed
};

// Key presses and Ctrl+Break, observed without taking the keys from whoever reads them next.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool key_pressed() = 0;  // a key went down since the last clear
  virtual void clear_key_pressed() = 0;
  virtual bool break_requested() = 0;  // Ctrl+Break (Ctrl+C) was pressed
  virtual void clear_break_requested() = 0;
  virtual void discard_pending_keys() = 0;  // drop keys typed but not yet read
  // A timed wait begins (before its clear_key_pressed) and ends, however it ends: a key typed
  // in between must count as soon as it is typed.
  virtual void begin_wait() {}
  virtual void end_wait() {}
};

// The PC speaker: a tone that sounds while the program goes on.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void start_tone(double frequency_hz, double seconds) = 0;
  virtual void finish() = 0;  // waits until a sounding tone has ended
};

// The four devices of one run.
struct Devices {
  Display* display = nullptr;    // where the screen is shown
  Clock* clock = nullptr;        // the tick count
  Keyboard* keyboard = nullptr;  // key presses and Ctrl+Break
  Speaker* speaker = nullptr;    // the beep's tone
};

}  // namespace vaultless
