/*
 * Shows the text screen in the console window. take() blanks the window and starts the drawer,
 * which gets each changed screen and calls back into paint(); flush() draws without waiting, and
 * finish() ends the thread and leaves the last screen showing. Before take() or after finish(),
 * changes and flushes are ignored.
 */
#include "platform/windows/console_display.h"

#include <algorithm>

#include "platform/common/screen_as_text.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/wide_text.h"

namespace vaultless {

int console_window_rows(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return 0;
  // Both edges are inclusive: Top 0 and Bottom 24 make 25 rows.
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

ConsoleDisplay::ConsoleDisplay(HANDLE output)
    : output_(output), rows_(std::max(console_window_rows(output), 1)), drawer_(rows_, *this) {}

ConsoleDisplay::~ConsoleDisplay() {
  // Stopped while the object is still whole, since the drawer's thread calls paint(), which uses
  // the members.
  drawer_.stop();
}

void ConsoleDisplay::take() {
  if (taken_ || finished_) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    // A window wider than the screen's 80 columns keeps nothing of what it showed before either.
    const DWORD width = static_cast<DWORD>(info.srWindow.Right - info.srWindow.Left + 1);
    for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
      DWORD done = 0;
      FillConsoleOutputCharacterW(output_, L' ', width, COORD{left_, row}, &done);
      FillConsoleOutputAttribute(output_, console_attribute(7), width, COORD{left_, row}, &done);
    }
  }
  // The drawer starts only after left_ and top_ are set, because paint() reads them from its
  // thread. If the window query failed, both stay 0.
  taken_ = true;
  drawer_.start();
}

void ConsoleDisplay::changed(const TextScreen& screen) {
  if (taken_ && !finished_) drawer_.keep(screen);
}

void ConsoleDisplay::flush(const TextScreen& screen) {
  if (!taken_ || finished_) return;
  drawer_.keep(screen);
  drawer_.draw_now();
}

// Every call writes the whole frame, so the repaint flag makes no difference.
void ConsoleDisplay::paint(const TextScreen& frame, bool) {
  const std::vector<CHAR_INFO> cells = console_cells(frame);
  const COORD size{static_cast<SHORT>(TextScreen::columns), static_cast<SHORT>(frame.rows())};
  // The rectangle's edges are inclusive: with left_ 0 it spans columns 0 to 79.
  SMALL_RECT area{left_, top_, static_cast<SHORT>(left_ + TextScreen::columns - 1),
                  static_cast<SHORT>(top_ + frame.rows() - 1)};
  WriteConsoleOutputW(output_, cells.data(), size, COORD{0, 0}, &area);
  // Screen positions count from 1, buffer coordinates from 0, hence the -1.
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(left_ + frame.cursor_column - 1),
                                          static_cast<SHORT>(top_ + frame.cursor_row - 1)});
}

void ConsoleDisplay::finish(const TextScreen& screen) {
  if (finished_) return;
  finished_ = true;
  if (!taken_) {
    // Never taken: the screen goes out as text where the console's cursor stands.
    const std::wstring text = wide_text(screen_as_text(screen));
    DWORD written = 0;
    WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  drawer_.stop();
  drawer_.keep(screen);
  drawer_.draw_now();
}

}  // namespace vaultless
