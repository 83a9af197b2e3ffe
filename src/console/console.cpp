#include "console/console.h"

#include <cmath>
#include <string>

#include "console/checked.h"
#include "console/number_format.h"

namespace vaultless {

namespace {

constexpr int columns = TextScreen::columns;              // cells in a row
constexpr int zone_width = 14;                            // columns of a print zone
constexpr int last_zone = 57;                             // first column of the last zone used
constexpr double seconds_per_tick = 0.05492549321979919;  // 65,536 / 1,193,180
constexpr double ticks_per_second = 18.20648193359375;    // 1,193,180 / 65,536
constexpr double timer_hz = 1193180.0;                    // the interval timer's input clock
constexpr int beep_divisor = 1492;                        // timer divisor of the beep's pitch
constexpr double beep_seconds = 144 * 2048 / timer_hz;    // length of the beep's tone
constexpr int beep_pause_ticks = 8;                       // tick changes waited for after a beep

// The ticks by which the count went up from `before` to `after`. A platform that wakes late (a
// busy machine, Wine) sees several at once, and a wait counts them all, so that it lasts the time
// asked for rather than as many wakings; across midnight, where the count starts again, one.
long ticks_between(std::uint32_t before, std::uint32_t after) {
  return after > before ? static_cast<long>(after - before) : 1;
}

}  // namespace

Console::Console(Devices devices) : devices_(devices), screen_(devices.display->rows()) {}

void Console::changed() {
  devices_.display->changed(screen_);
}

void Console::scroll() {
  screen_.scroll_up(attribute_);
}

void Console::settle_wrap() {
  if (!pending_wrap_) return;
  scroll();
  screen_.cursor_row = screen_.rows();
  screen_.cursor_column = 1;
  pending_wrap_ = false;
}

void Console::clear_screen() {
  if (!taken_) {
    devices_.display->take();
    taken_ = true;
  }
  screen_.fill(Cell{32, attribute_});
  screen_.cursor_row = 1;
  screen_.cursor_column = 1;
  pending_wrap_ = false;
  changed();
}

void Console::set_colour(int foreground, int background, std::source_location where) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) fail(5, where);
  const int blink = foreground >= 16 ? 0x80 : 0;
  attribute_ = static_cast<std::uint8_t>(blink | (background & 7) << 4 | (foreground & 15));
}

void Console::move_cursor(int row, int column, std::source_location where) {
  if (row < 1 || row > screen_.rows() || column < 1 || column > columns) fail(5, where);
  screen_.cursor_row = row;
  screen_.cursor_column = column;
  pending_wrap_ = false;
  changed();
}

int Console::cursor_row() const {
  return pending_wrap_ ? screen_.rows() : screen_.cursor_row;
}

int Console::cursor_column() const {
  return pending_wrap_ ? 1 : screen_.cursor_column;
}

void Console::print_text(std::string_view text) {
  auto& keyboard = *devices_.keyboard;
  if (keyboard.break_requested()) {
    keyboard.clear_break_requested();
    keyboard.discard_pending_keys();
    throw ProgramEnd{0};
  }
  place_text(text);
}

void Console::place_text(std::string_view text) {
  const auto n = static_cast<int>(text.size());
  if (!pending_wrap_ && n >= 1 && n <= columns && screen_.cursor_column + n - 1 > columns)
    end_line();
  put_text(text);
}

void Console::put_text(std::string_view text) {
  if (text.empty()) return;
  settle_wrap();
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen_.at(screen_.cursor_row, screen_.cursor_column) =
        Cell{static_cast<std::uint8_t>(text[i]), attribute_};
    if (screen_.cursor_column < columns) {
      ++screen_.cursor_column;
    } else if (screen_.cursor_row < screen_.rows()) {
      ++screen_.cursor_row;
      screen_.cursor_column = 1;
    } else if (i + 1 < text.size()) {
      scroll();
      screen_.cursor_column = 1;
    } else {
      pending_wrap_ = true;
    }
  }
  changed();
}

void Console::end_line() {
  settle_wrap();
  screen_.cursor_column = 1;
  if (screen_.cursor_row == screen_.rows())
    scroll();
  else
    ++screen_.cursor_row;
  changed();
}

void Console::next_zone() {
  const int c = cursor_column();
  const int z = 1 + zone_width * ((c - 1) / zone_width + 1);
  if (z <= last_zone)
    put_text(std::string(static_cast<std::size_t>(z - c), ' '));
  else
    end_line();
}

void Console::print_number(double x) {
  print_text(number_to_text(x, 7) + ' ');
}

void Console::format_picture(std::string_view picture, const std::vector<PictureItem>& items,
                             std::source_location where) {
  // Every piece is made before the first is printed: a picture that fails prints nothing.
  for (const std::string& piece : picture_pieces(picture, items, where)) print_text(piece);
}

void Console::beep() {
  devices_.speaker->start_tone(timer_hz / beep_divisor, beep_seconds);
  devices_.display->flush(screen_);
  Clock& clock = *devices_.clock;
  std::uint32_t last = clock.ticks();
  for (long left = beep_pause_ticks; left > 0;) {
    clock.wait_for_tick();
    const std::uint32_t now = clock.ticks();
    left -= ticks_between(last, now);
    last = now;
  }
}

void Console::wait_seconds(double seconds, std::source_location where) {
  if (!(seconds >= 0 && seconds <= 86400)) fail(5, where);
  long ticks = static_cast<long>(nearest_whole(seconds * ticks_per_second));
  devices_.display->flush(screen_);
  auto& keyboard = *devices_.keyboard;
  // The keyboard watches closely for the wait's length only, and stops however the wait ends.
  struct WatchedWait {
    Keyboard& keyboard;  // the keys that may end the wait
    explicit WatchedWait(Keyboard& k) : keyboard(k) { keyboard.begin_wait(); }
    ~WatchedWait() { keyboard.end_wait(); }
    WatchedWait(const WatchedWait&) = delete;
    WatchedWait& operator=(const WatchedWait&) = delete;
  } watched(keyboard);
  keyboard.clear_key_pressed();
  Clock& clock = *devices_.clock;
  std::uint32_t last = clock.ticks();
  for (;;) {
    if (keyboard.key_pressed()) return;
    // A wait of no ticks lasts until a key; sleeping a tick between looks keeps it idle.
    clock.wait_for_tick();
    const std::uint32_t now = clock.ticks();
    if (ticks > 0 && (ticks -= ticks_between(last, now)) <= 0) return;
    last = now;
  }
}

double Console::seconds_since_midnight() {
  return devices_.clock->ticks() * seconds_per_tick;
}

void Console::report_run_time_error(const RunTimeError& error) {
  attribute_ = light_grey;
  end_line();
  std::string message = "Error " + std::to_string(error.number);
  if (error.location != 0) message += " at pgm-ctr: " + std::to_string(error.location);
  place_text(message);
}

void Console::finish() {
  devices_.speaker->finish();
  devices_.display->finish(screen_);
}

}  // namespace vaultless
