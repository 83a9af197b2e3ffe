#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <string>

#include "platform/common/screen_as_text.h"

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
      picture_(rows_),
      drawer_(rows_, *this, idle_check) {}

TerminalDisplay::~TerminalDisplay() {
  if (taken_) give_back();
}

void TerminalDisplay::take() {
  if (taken_ || finished_) return;
  taken_ = true;
  mode_.take();
  // The drawer has not started: nothing else draws.
  std::string out;
  size_ = terminal_size(output_.fd());
  picture_.repaint(out);
  output_.write(out);
  mode_.note_last_row(last_shown_row());
  drawer_.start();
}

void TerminalDisplay::changed(const TextScreen& screen) {
  if (taken_) drawer_.keep(screen);
}

void TerminalDisplay::flush(const TextScreen& screen) {
  if (!taken_) return;
  drawer_.keep(screen);
  drawer_.draw_now();
}

bool TerminalDisplay::repaint_due() {
  seen_size_ = terminal_size(output_.fd());
  // After Ctrl+Z and fg, or when the window changed its size, the terminal shows something else.
  return TerminalMode::take_repaint_request() || seen_size_ != size_;
}

void TerminalDisplay::paint(const TextScreen& frame, bool repaint) {
  std::string out;
  if (repaint) {
    size_ = seen_size_;
    picture_.repaint(out);
  }
  const int width = size_.columns > 0 ? size_.columns : TextScreen::columns;
  const int height = size_.rows > 0 ? size_.rows : frame.rows();
  picture_.draw(frame, width, height, out);
  if (out.empty()) return;
  output_.write(out);
  mode_.note_last_row(last_shown_row());
}

int TerminalDisplay::last_shown_row() const {
  const int height = size_.rows > 0 ? size_.rows : rows_;
  return std::min(picture_.last_text_row(), height);
}

void TerminalDisplay::give_back() {
  drawer_.stop();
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
  drawer_.stop();
  drawer_.keep(screen);
  // A run that ends in the background shows its last screen once it is in the foreground.
  TerminalMode::wait_for_foreground();
  drawer_.draw_now();
  give_back();
}

}  // namespace vaultless
