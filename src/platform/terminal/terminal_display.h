#pragma once
// The text screen drawn on a terminal with VT sequences. Screen updates are drawn by the shared
// drawer's thread (common/screen_drawer.h), at most every few tens of milliseconds, which also
// looks now and then whether the terminal needs a whole new picture (Ctrl+Z and fg, a resize).

#include "platform/common/screen_drawer.h"
#include "platform/devices.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_picture.h"
#include "platform/terminal/terminal_size.h"

namespace vaultless {

class TerminalDisplay : public Display, private ScreenPainter {
 public:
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
  bool repaint_due() override;  // the terminal was used by others, or changed its size
  void paint(const TextScreen& frame, bool repaint) override;
  void give_back();
  int last_shown_row() const;  // the picture's last row of text within the terminal's height

  TerminalOutput& output_;  // standard output, shared with the speaker
  TerminalMode& mode_;      // the terminal's mode while taken
  int rows_ = 25;           // the terminal's rows when it was looked at, else 25
  bool taken_ = false;      // take() was called and finish() not yet
  bool finished_ = false;   // finish() was called

  // Drawn one at a time, by the drawer or by the run's thread before and after the drawer runs.
  TerminalPicture picture_;   // what the terminal shows
  TerminalSize size_{};       // the terminal's size at the last draw
  TerminalSize seen_size_{};  // its size when repaint_due last looked
  ScreenDrawer drawer_;       // draws kept screens while the run goes on; declared last, so
                              // that it stops before the rest goes
};

}  // namespace vaultless
