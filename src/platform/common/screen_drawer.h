#pragma once
// The thread that draws a display's text screen while the run goes on, shared by the terminal
// and the Windows console. The run hands over every changed screen (keep) and goes on at once;
// the drawer draws the last one kept, at most every draw_interval, so the run never waits for a
// slow device and the last change before a long quiet walk is still shown; draw_now draws at
// once, on the caller's thread.
//
// Order of calls: start() once the display is taken; keep() and draw_now() from the run's
// thread; stop() before the last draw_now() and before the display is given back. The painter is
// called one draw at a time, on the drawer's thread or the caller's, never both at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/text_screen.h"

namespace vaultless {

// What a display does to draw: whether its device needs a full draw although the screen did
// not change (a resized window, a terminal taken back after Ctrl+Z), then the draw itself.
class ScreenPainter {
 public:
  virtual ~ScreenPainter() = default;
  virtual bool repaint_due() { return false; }  // asked first, under the same lock as paint
  virtual void paint(const TextScreen& frame, bool repaint) = 0;
};

class ScreenDrawer {
 public:
  static constexpr std::chrono::milliseconds draw_interval{33};  // shortest time between draws

  // idle_check: how often an idle drawer asks repaint_due, or nullopt: it sleeps until a change.
  ScreenDrawer(int rows, ScreenPainter& painter,
               std::optional<std::chrono::milliseconds> idle_check = std::nullopt)
      : painter_(painter), idle_check_(idle_check), latest_(rows), frame_(rows) {}
  ~ScreenDrawer();  // stops the drawer
  ScreenDrawer(const ScreenDrawer&) = delete;
  ScreenDrawer& operator=(const ScreenDrawer&) = delete;

  void start();
  void keep(const TextScreen& screen);  // the screen to draw next
  void draw_now();                      // the kept screen, when it or the device changed
  void stop();                          // the drawer ends; draw_now still draws

 private:
  void loop();

  ScreenPainter& painter_;                               // draws on the device
  std::optional<std::chrono::milliseconds> idle_check_;  // an idle drawer's look at the device

  std::mutex latest_mutex_;       // guards latest_ to next_draw_
  std::condition_variable wake_;  // a new screen was kept, or the drawer is to stop
  TextScreen latest_;             // the last screen the run handed over
  bool latest_drawn_ = true;      // latest_ is on the device
  bool stopping_ = false;         // the drawer is to end
  std::chrono::steady_clock::time_point next_draw_{};  // no draw from the drawer before this

  std::mutex draw_mutex_;  // one draw at a time; guards frame_
  TextScreen frame_;       // the screen being drawn, copied out of latest_
  std::thread thread_;     // draws kept screens while the run goes on
};

}  // namespace vaultless
