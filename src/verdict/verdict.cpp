#include "verdict/verdict.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "console/number_format.h"

namespace vaultless {
namespace {

constexpr double seconds_a_day = 86400;  // the clock starts again from 0 at midnight
constexpr double start_rounding = 0.5;   // start_seconds is the start to the nearest second

// Seconds since the start, as a user would count them. The clock starts again from 0 at
// midnight, so a run across midnight comes out about a day short: anything below -0.5 can only
// be that, and gets the day back. Between -0.5 and 0 the run ended within half a second of a
// start that was rounded up, and it took no whole second: 0.
double elapsed_since(double now, std::int32_t start_seconds) {
  double elapsed = now - start_seconds;
  if (elapsed < -start_rounding) elapsed += seconds_a_day;
  return elapsed < 0 ? 0 : elapsed;
}

// Disks of one capacity: the quotient rounded up, and one more. The quotient of two 32-bit
// integers in double precision is exact enough that rounding it up is never off by one.
float disks_for(ByteCount total, std::int32_t capacity) {
  return to_single(std::ceil(static_cast<double>(total.value()) / capacity) + 1);
}

void tape_verdict(Program& p) {
  Console& c = p.console;
  c.beep();
  c.set_colour(yellow, black);
  c.print_text("You need to do a tape backup of your PC as soon as possible.");
  c.end_line();
  c.beep();
  c.wait_seconds(5);
}

void floppy_verdict(Program& p) {
  Globals& g = p.g;
  Console& c = p.console;
  g.disks_360 = disks_for(g.total_not_backed_up, g.floppy_capacities[0]);
  g.disks_720 = disks_for(g.total_not_backed_up, g.floppy_capacities[1]);
  g.disks_1200 = disks_for(g.total_not_backed_up, g.floppy_capacities[2]);
  g.disks_1440 = disks_for(g.total_not_backed_up, g.floppy_capacities[3]);
  c.end_line();
  c.print_text("You can do an incremental backup to floppy disks.");
  c.end_line();
  c.print_text("Floppy disk type:  360K   720K   1.2M   1.4M");
  c.end_line();
  c.print_text("Disks required: ");
  c.format_picture("   ####", {double{g.disks_360}, double{g.disks_720}, double{g.disks_1200},
                               double{g.disks_1440}});
  c.end_line();
}

void completion_time(Program& p) {
  Globals& g = p.g;
  Console& c = p.console;
  c.end_line();
  const double whole_seconds = std::floor(g.elapsed_seconds);
  g.elapsed_minutes = to_single(std::floor(whole_seconds / 60));
  const double remaining_seconds = whole_seconds - 60.0 * g.elapsed_minutes;
  g.seconds_text = trim_leading_blanks(number_to_text(remaining_seconds, 15));
  while (g.seconds_text.size() < 2) g.seconds_text = "0" + g.seconds_text;
  g.seconds_text = g.seconds_text.substr(0, 2);
  c.set_colour(light_grey, black);
  c.format_picture("&##&&", {std::string_view("Complete in "), double{g.elapsed_minutes},
                             std::string_view(":"), std::string_view(g.seconds_text)});
  c.end_line();
}

}  // namespace

void show_verdict(Program& p) {
  Globals& g = p.g;
  p.console.end_line();
  // Taken before the verdict's own beeps and pause, which are no part of the run's time.
  g.elapsed_seconds = to_single(elapsed_since(p.console.seconds_since_midnight(), g.start_seconds));
  if (g.total_not_backed_up > g.threshold_bytes)
    tape_verdict(p);
  else
    floppy_verdict(p);
  completion_time(p);
}

}  // namespace vaultless
