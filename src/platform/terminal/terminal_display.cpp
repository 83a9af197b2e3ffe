#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <string>

#include "platform/common/screen_as_text.h"
#include "platform/common/signal_free_thread.h"

namespace vaultless {
namespace {

// How often an idle drawer looks whether the terminal needs a repaint (Ctrl+Z and fg, a resize).
constexpr std::chrono::milliseconds idle_check{100};

int terminal_rows(int fd) {
  const int rows = terminal_size(fd).rows;
  return rows > 0 ? rows : 25;
}

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalOutput& output, TerminalMode& mode)
    : output_(output),
      mode_(mode),
      rows_(terminal_rows(output.fd())),
      latest_(rows_),
      frame_(rows_),
      picture_(rows_) {}

TerminalDisplay::~TerminalDisplay() {
  if (taken_) give_back();
}

void TerminalDisplay::take() {
  if (taken_ || finished_) return;
  taken_ = true;
  mode_.take();
  {
    std::lock_guard draw(draw_mutex_);
    std::string out;
    size_ = terminal_size(output_.fd());
    picture_.repaint(out);
    output_.write(out);
    mode_.note_last_row(last_shown_row());
  }
  drawer_ = start_signal_free_thread([this] { drawer_loop(); });
}

void TerminalDisplay::keep(const TextScreen& screen) {
  bool was_drawn = false;
  {
    std::lock_guard lock(latest_mutex_);
    latest_ = screen;
    was_drawn = latest_drawn_;
    latest_drawn_ = false;
  }
  // Only an idle drawer needs waking: one with a screen still to draw already waits for its
  // time to draw, and a wake-up for every path shown under option S costs the run a third.
  if (was_drawn) wake_.notify_one();
}

void TerminalDisplay::changed(const TextScreen& screen) {
  if (taken_) keep(screen);
}

void TerminalDisplay::flush(const TextScreen& screen) {
  if (!taken_) return;
  keep(screen);
  draw_latest();
}

void TerminalDisplay::draw_latest() {
  std::lock_guard draw(draw_mutex_);
  const TerminalSize size = terminal_size(output_.fd());
  // After Ctrl+Z and fg, or when the window changed its size, the terminal shows something else.
  const bool repaint = TerminalMode::take_repaint_request() || size != size_;
  {
    std::lock_guard lock(latest_mutex_);
    if (latest_drawn_ && !repaint) return;
    frame_ = latest_;
    latest_drawn_ = true;
    next_draw_ = std::chrono::steady_clock::now() + draw_interval;
  }
  std::string out;
  if (repaint) {
    size_ = size;
    picture_.repaint(out);
  }
  const int width = size.columns > 0 ? size.columns : TextScreen::columns;
  const int height = size.rows > 0 ? size.rows : frame_.rows();
  picture_.draw(frame_, width, height, out);
  if (out.empty()) return;
  output_.write(out);
  mode_.note_last_row(last_shown_row());
}

int TerminalDisplay::last_shown_row() const {
  const int height = size_.rows > 0 ? size_.rows : frame_.rows();
  return std::min(picture_.last_text_row(), height);
}

void TerminalDisplay::drawer_loop() {
  std::unique_lock lock(latest_mutex_);
  while (!stopping_) {
    if (latest_drawn_) {
      wake_.wait_for(lock, idle_check);
      if (!latest_drawn_ || stopping_) continue;  // a new screen, drawn when its time comes
    } else {
      // Changes that come faster than the interval are gathered into one draw.
      if (wake_.wait_until(lock, next_draw_, [this] { return stopping_; })) break;
    }
    lock.unlock();
    draw_latest();
    lock.lock();
  }
}

void TerminalDisplay::stop_drawer() {
  {
    std::lock_guard lock(latest_mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (drawer_.joinable()) drawer_.join();
}

void TerminalDisplay::give_back() {
  stop_drawer();
  const std::string out = TerminalMode::hand_back_sequence(last_shown_row());
  output_.write(out);
  mode_.give_back();
  taken_ = false;
}

void TerminalDisplay::finish(const TextScreen& screen) {
  if (finished_) return;
  finished_ = true;
  if (!taken_) {
    // Never taken: the screen goes out as text where the terminal's cursor stands.
    output_.write(screen_as_text(screen));
    return;
  }
  stop_drawer();
  keep(screen);
  // A run that ends in the background shows its last screen once it is in the foreground.
  TerminalMode::wait_for_foreground();
  draw_latest();
  give_back();
}

}  // namespace vaultless
