#pragma once
// The text screen drawn into the console's window with WriteConsoleOutputW: the window's rows
// from its top, the cursor at the screen's cursor; the whole window blank from take() on. Updates
// are drawn by a thread of their own at most every few tens of milliseconds, so the last change
// before a long quiet walk is still shown. Nothing of the console's modes changes, so at the end it
// is as it was, the cursor below the output.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/devices.h"

namespace vaultless {

// The window's rows, when the handle is a console screen buffer; 0 otherwise.
int console_window_rows(HANDLE output);

class ConsoleDisplay : public Display {
 public:
  static constexpr std::chrono::milliseconds draw_interval{33};  // shortest time between draws

  explicit ConsoleDisplay(HANDLE output);  // a console screen buffer
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  int rows() const override { return rows_; }
  void take() override;
  void changed(const TextScreen& screen) override;
  void flush(const TextScreen& screen) override;
  void finish(const TextScreen& screen) override;

 private:
  void keep(const TextScreen& screen);  // the screen to draw next
  void draw_latest();                   // the kept screen, when it changed
  void drawer_loop();
  void stop_drawer();

  HANDLE output_ = INVALID_HANDLE_VALUE;  // the console screen buffer
  int rows_ = 25;                         // the window's rows when it was looked at
  SHORT left_ = 0;                        // the window's first column in the buffer, at take()
  SHORT top_ = 0;                         // its first row
  bool taken_ = false;                    // take() was called
  bool finished_ = false;                 // finish() was called

  std::mutex latest_mutex_;       // guards latest_ to next_draw_
  std::condition_variable wake_;  // a new screen was kept, or the drawer is to stop
  TextScreen latest_;             // the last screen the console handed over
  bool latest_drawn_ = true;      // latest_ is in the console
  bool stopping_ = false;         // the drawer is to end
  std::chrono::steady_clock::time_point next_draw_{};  // no draw from the drawer before this

  std::mutex draw_mutex_;  // one draw at a time
  std::thread drawer_;     // draws kept screens while the run goes on
};

}  // namespace vaultless
