#include "platform/windows/console_display.h"

#include <algorithm>

#include "platform/common/screen_as_text.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/wide_text.h"

namespace vaultless {

int console_window_rows(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

ConsoleDisplay::ConsoleDisplay(HANDLE output)
    : output_(output), rows_(std::max(console_window_rows(output), 1)), latest_(rows_) {}

ConsoleDisplay::~ConsoleDisplay() {
  stop_drawer();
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
  taken_ = true;
  drawer_ = std::thread([this] { drawer_loop(); });
}

void ConsoleDisplay::keep(const TextScreen& screen) {
  bool was_drawn = false;
  {
    std::lock_guard lock(latest_mutex_);
    latest_ = screen;
    was_drawn = latest_drawn_;
    latest_drawn_ = false;
  }
  if (was_drawn) wake_.notify_one();
}

void ConsoleDisplay::changed(const TextScreen& screen) {
  if (taken_ && !finished_) keep(screen);
}

void ConsoleDisplay::flush(const TextScreen& screen) {
  if (!taken_ || finished_) return;
  keep(screen);
  draw_latest();
}

void ConsoleDisplay::draw_latest() {
  std::lock_guard draw(draw_mutex_);
  TextScreen frame(rows_);
  {
    std::lock_guard lock(latest_mutex_);
    if (latest_drawn_) return;
    frame = latest_;
    latest_drawn_ = true;
    next_draw_ = std::chrono::steady_clock::now() + draw_interval;
  }
  const std::vector<CHAR_INFO> cells = console_cells(frame);
  const COORD size{static_cast<SHORT>(TextScreen::columns), static_cast<SHORT>(frame.rows())};
  SMALL_RECT area{left_, top_, static_cast<SHORT>(left_ + TextScreen::columns - 1),
                  static_cast<SHORT>(top_ + frame.rows() - 1)};
  WriteConsoleOutputW(output_, cells.data(), size, COORD{0, 0}, &area);
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(left_ + frame.cursor_column - 1),
                                          static_cast<SHORT>(top_ + frame.cursor_row - 1)});
}

void ConsoleDisplay::drawer_loop() {
  std::unique_lock lock(latest_mutex_);
  while (!stopping_) {
    if (latest_drawn_) {
      wake_.wait(lock, [this] { return stopping_ || !latest_drawn_; });
      continue;
    }
    // Changes that come faster than the interval are gathered into one draw.
    if (wake_.wait_until(lock, next_draw_, [this] { return stopping_; })) break;
    lock.unlock();
    draw_latest();
    lock.lock();
  }
}

void ConsoleDisplay::stop_drawer() {
  {
    std::lock_guard lock(latest_mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (drawer_.joinable()) drawer_.join();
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
  stop_drawer();
  keep(screen);
  draw_latest();
}

}  // namespace vaultless
