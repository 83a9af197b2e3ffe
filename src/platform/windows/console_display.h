#pragma once
// The text screen drawn into the console's window with WriteConsoleOutputW: the window's rows
// from its top, the cursor at the screen's cursor; the whole window blank from take() on. Updates
// are drawn by the shared drawer's thread (common/screen_drawer.h) at most every few tens of
// milliseconds, so the last change before a long quiet walk is still shown. Nothing of the
// console's modes changes, so at the end it is as it was, the cursor below the output.

#include <windows.h>

#include "platform/common/screen_drawer.h"
#include "platform/devices.h"

namespace vaultless {

// The window's rows, when the handle is a console screen buffer; 0 otherwise.
int console_window_rows(HANDLE output);

class ConsoleDisplay : public Display, private ScreenPainter {
 public:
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
  void paint(const TextScreen& frame, bool repaint) override;

  HANDLE output_ = INVALID_HANDLE_VALUE;  // the console screen buffer
  int rows_ = 25;                         // the window's rows when it was looked at
  SHORT left_ = 0;                        // the window's first column in the buffer, at take()
  SHORT top_ = 0;                         // its first row
  bool taken_ = false;                    // take() was called
  bool finished_ = false;                 // finish() was called
  ScreenDrawer drawer_;  // draws kept screens while the run goes on; declared last, so that it
                         // stops before the rest goes
};

}  // namespace vaultless
