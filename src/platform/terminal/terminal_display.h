#pragma once
// The text screen drawn on a terminal with VT sequences. Screen updates are drawn by a thread of
// their own, at most every few tens of milliseconds, so the run never waits for a slow terminal
// and the last change before a long quiet walk is still shown.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/devices.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_picture.h"
#include "platform/terminal/terminal_size.h"

namespace vaultless {

class TerminalDisplay : public Display {
 public:
  static constexpr std::chrono::milliseconds draw_interval{33};  // shortest time between draws

  TerminalDisplay(TerminalOutput& output, TerminalMode& mode);
  ~TerminalDisplay() override;  // gives the terminal back if finish() was not called
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  int rows() const override { return rows_; }
  void take() override;
  void changed(const TextScreen& screen) override;
  void flush(const TextScreen& screen) override;
  void finish(const TextScreen& screen) override;

 private:
  void keep(const TextScreen& screen);  // the screen to draw next
  void draw_latest();                   // the kept screen, when it or the terminal changed
  void drawer_loop();
  void stop_drawer();
  void give_back();
  int last_shown_row() const;  // the picture's last row of text within the terminal's height

  TerminalOutput& output_;  // standard output, shared with the speaker
  TerminalMode& mode_;      // the terminal's mode while taken
  int rows_ = 25;           // the terminal's rows when it was looked at, else 25
  bool taken_ = false;      // take() was called and finish() not yet
  bool finished_ = false;   // finish() was called

  std::mutex latest_mutex_;       // guards latest_ to next_draw_
  std::condition_variable wake_;  // a new screen was kept, or the drawer is to stop
  TextScreen latest_;             // the last screen the console handed over
  bool latest_drawn_ = true;      // latest_ is on the terminal
  bool stopping_ = false;         // the drawer is to end
  std::chrono::steady_clock::time_point next_draw_{};  // no draw from the drawer before this

  std::mutex draw_mutex_;    // one draw at a time; guards frame_ to size_
  TextScreen frame_;         // the screen being drawn, copied out of latest_
  TerminalPicture picture_;  // what the terminal shows
  TerminalSize size_{};      // the terminal's size at the last draw
  std::thread drawer_;       // draws kept screens while the run goes on
};

}  // namespace vaultless
