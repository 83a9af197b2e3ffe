#pragma once
// The text console: cells placed at a cursor with the fit rule and scrolling, colours, the
// beep, the timed wait, the clock, and the fatal error message. It is handed the devices alone
// and reads and writes none of the program's globals.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "console/picture.h"
#include "console/run_end.h"
#include "platform/devices.h"
#include "platform/text_screen.h"

namespace vaultless {

// The colours the program prints in: ordinary text, highlighted text, and the background.
inline constexpr int light_grey = 7;
inline constexpr int yellow = 14;
inline constexpr int black = 0;

class Console {
 public:
  explicit Console(Devices devices);

  void clear_screen();
  void set_colour(int foreground, int background,
                  std::source_location where = std::source_location::current());
  void move_cursor(int row, int column,
                   std::source_location where = std::source_location::current());
  int cursor_row() const;                  // bottom row while a wrap is pending
  int cursor_column() const;               // 1 while a wrap is pending
  void print_text(std::string_view text);  // Ctrl+Break ends the run here (ProgramEnd)
  void end_line();
  void next_zone();
  void print_number(double x);
  void format_picture(std::string_view picture, const std::vector<PictureItem>& items,
                      std::source_location where = std::source_location::current());
  void beep();
  void wait_seconds(double seconds, std::source_location where = std::source_location::current());
  double seconds_since_midnight();

  void report_run_time_error(const RunTimeError& error);  // the message on a new row, 7 on 0
  void finish();  // end of the run: the tone finishes, the display is handed back

  const TextScreen& screen() const { return screen_; }
  std::uint8_t attribute() const { return attribute_; }
  bool pending_wrap() const { return pending_wrap_; }

 private:
  void place_text(std::string_view text);  // print_text without the break test: fit rule on
  void put_text(std::string_view text);    // steps 3 to 5 of print_text: no fit rule, no break test
  void settle_wrap();                      // makes the scroll that a pending wrap owes
  void scroll();
  void changed();

  Devices devices_;             // display, clock, keyboard, speaker
  TextScreen screen_;           // the cells and the cursor
  bool pending_wrap_ = false;   // last text ended in the bottom-right cell; scroll still owed
  std::uint8_t attribute_ = 7;  // current colours: background x 16 + foreground, blink bit 7
  bool taken_ = false;          // clear_screen has taken the display
};

}  // namespace vaultless
