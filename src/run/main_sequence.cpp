/*
 * Runs the whole check in order: options and limit first, then a pass that finds the drives and
 * prints their rows, then a pass that walks each local drive and sums its bytes for the total line
 * and verdict. The steps share their state through the globals in Program, so their order matters:
 * the second pass needs the last drive that the first one found. Errors thrown at any depth end up
 * in run_program, which turns them into an exit status.
 */
#include <new>
#include <string>

#include "console/number_format.h"
#include "drives/drive_queries.h"
#include "options/options.h"
#include "platform/common/code_page.h"
#include "run/drive_table.h"
#include "run/program.h"
#include "scan/tree_walk.h"
#include "verdict/verdict.h"

namespace vaultless {
namespace {

void show_limit_warning(Program& p) {
  p.console.clear_screen();
  p.console.set_colour(yellow, black);
  p.console.move_cursor(10, 10);
  p.console.print_number(p.g.threshold_megabytes);
  p.console.print_text(" megabytes of vaultless files is unacceptable.");
  p.console.end_line();
  p.console.move_cursor(12, 10);
  p.console.print_text("Using default of 5 megabytes.");
  p.console.end_line();
  // Replaced only now, since the refused figure is printed above.
  p.g.threshold_megabytes = 5;
  p.console.beep();
  p.console.wait_seconds(5);
}

// The raw limit becomes the limit used: 1 to 51 stay, anything else becomes 5.
void settle_threshold(Program& p) {
  // Written as a negation so that a NaN takes the default along with 0, the value left when no
  // option sets a limit.
  if (!(p.g.threshold_megabytes > 0))
    p.g.threshold_megabytes = 5;
  else if (p.g.threshold_megabytes > 51)
    show_limit_warning(p);
}

void show_title_screen(Program& p) {
  Console& c = p.console;
  c.set_colour(light_grey, black);
  c.clear_screen();
  c.move_cursor(1, 1);
  c.print_text(p.g.program_title);
  c.move_cursor(1, 13);
  c.print_text(p.g.credit_text);
  c.move_cursor(1, 75);
  c.print_text(p.g.version_text);
  c.end_line();
  c.set_colour(light_grey, black);
  c.end_line();
  c.print_text("Checking long term integrity of hard disk file storage");
  c.end_line();
  c.end_line();
  c.print_text("Allowable size of non-backed-up files is ");
  c.print_text(trim_leading_blanks(number_to_text(p.g.threshold_megabytes)));
  c.print_text(" megabytes.");
  c.end_line();
  c.end_line();
}

// Drives from C: upward until the first one that does not exist.
void first_pass(Program& p) {
  // The counter's final value is a result too: it stops on the first missing drive, or on 27 when
  // all up to Z: exist.
  for (p.g.pass1_drive = 3; p.g.pass1_drive <= 26; ++p.g.pass1_drive) {
    if (query_drive_size(p, p.g.pass1_drive) == DriveAnswer::no_such_drive) return;
    p.g.drive_free = query_free_bytes(p, static_cast<float>(p.g.pass1_drive));
    print_drive_row(p, p.g.pass1_drive);
  }
}

// Each drive of the table: marked when remote, otherwise walked and its figure shown.
void second_pass(Program& p) {
  for (p.g.pass2_drive = 3; p.g.pass2_drive <= p.g.last_valid_drive; ++p.g.pass2_drive) {
    p.g.drive_spec = std::string(1, drive_letter(p.g.pass2_drive)) + ":";
    p.g.remote_flag = 0;
    test_remote_drive(p, p.g.pass2_drive, p.g.remote_flag);
    if (p.g.remote_flag == 1) {
      mark_remote_drive(p, p.g.pass2_drive);
      // Skipping the rest keeps a remote drive out of the total.
      continue;
    }
    p.g.drive_not_backed_up = 0;
    // The walk raises the level for each directory entered and does not lower it again, so every
    // drive has to start from 1.
    p.g.scan_level = 1;
    scan_directory(p, p.g.drive_spec, p.g.scan_level);
    show_drive_figure(p, p.g.pass2_drive);
    p.g.total_not_backed_up = p.g.total_not_backed_up.plus(p.g.drive_not_backed_up);
  }
}

void main_sequence(Program& p, std::string_view tail) {
  p.g.start_seconds = to_integer<std::int32_t>(p.console.seconds_since_midnight());
  p.g.version_text = "1.15";
  p.g.program_title = "vaultless";
  p.g.credit_text = "Dorvanne 950727";
  p.g.floppy_capacities = {362496, 730112, 1213952, 1457644};
  p.g.opt_all_count = p.g.opt_show_names_count = p.g.opt_show_exec_count = 0;
  p.g.threshold_megabytes = 0;

  // Only blanks are dropped from the front; tabs and trailing blanks stay.
  const auto start = tail.find_first_not_of(' ');
  // A tail of blanks alone gives npos, which substr would answer with an exception.
  p.g.command_tail = upper_case(start == std::string_view::npos ? "" : tail.substr(start));
  if (!p.g.command_tail.empty()) parse_options(p, p.g.command_tail, p.g.threshold_megabytes);

  settle_threshold(p);
  // At most 51 * 1048576 = 53477376, well within 32 bits.
  p.g.threshold_bytes = to_integer<std::int32_t>(p.g.threshold_megabytes * 1048576.0);
  show_title_screen(p);
  p.g.drive_not_backed_up = p.g.total_not_backed_up = p.g.entry_size = 0;
  print_table_header(p);
  first_pass(p);
  // With C: and D: present the first pass stops at 5: 2 drives, the last being 4. With none it
  // stops at 3, giving 0 and 2, and the second pass does nothing.
  p.g.valid_drive_count = static_cast<std::int16_t>(p.g.pass1_drive - 3);
  p.g.last_valid_drive = static_cast<std::int16_t>(p.g.valid_drive_count + 2);
  second_pass(p);
  print_total_line(p);
  show_verdict(p);
}

}  // namespace

int run_program(Console& console, DosServices& dos, StackGuard& stack, std::string_view tail) {
  int status = 0;
  try {
    // Created inside the try, so that memory running out for the globals themselves is reported as
    // error 7 too.
    Program p{Globals{}, console, dos, stack};
    main_sequence(p, tail);
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  } catch (const RunTimeError& error) {
    // A failure must not look like success: the error number is the exit status.
    console.report_run_time_error(error);
    status = error.number;
  } catch (const std::bad_alloc&) {
    console.report_run_time_error(RunTimeError{7, 0});
    status = 7;
  }
  // Reached after a normal end and after each exception handled above.
  console.finish();
  return status;
}

}  // namespace vaultless
