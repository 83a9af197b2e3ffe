/*
 * Prints the drive table in two stages. Each row is first written with its size, used and free
 * figures, and the cursor position after them is recorded per drive. Later calls return to that
 * position to fill in the last column, so a drive's row must be printed before its cell is marked
 * or given a figure. The total line follows below.
 */
#include "run/drive_table.h"

#include <string>

namespace vaultless {
namespace {

// Puts the cursor on the drive's recorded "Not backed up" cell, in yellow.
void go_to_cell(Program& p, DriveNumber drive) {
  p.console.move_cursor(p.g.cursor_cells[0][static_cast<std::size_t>(drive)],
                        p.g.cursor_cells[1][static_cast<std::size_t>(drive)]);
  p.console.set_colour(yellow, black);
}

}  // namespace

void print_table_header(Program& p) {
  p.console.print_text("Drive        Size            Used           Free        ");
  p.console.set_colour(yellow, black);
  p.console.print_text("Not backed up");
  p.console.end_line();
  p.console.set_colour(light_grey, black);
}

void print_drive_row(Program& p, DriveNumber drive) {
  p.console.print_text("  ");
  p.console.print_text(std::string(1, drive_letter(drive)));
  p.console.print_text(":   ");
  p.console.format_picture("#,###,###,###", {static_cast<double>(p.g.drive_size.value())});
  // Used space is not read from anywhere; it is the size less the free space.
  const ByteCount used = p.g.drive_size.minus(p.g.drive_free);
  p.console.format_picture("&#,###,###,###", {"   ", static_cast<double>(used.value())});
  p.console.format_picture("&#,###,###,###", {"  ", static_cast<double>(p.g.drive_free.value())});
  // Recorded before the line is ended, while the cursor still stands where the last column starts.
  p.g.cursor_cells[0][static_cast<std::size_t>(drive)] =
      static_cast<std::int16_t>(p.console.cursor_row());
  p.g.cursor_cells[1][static_cast<std::size_t>(drive)] =
      static_cast<std::int16_t>(p.console.cursor_column());
  p.console.end_line();
}

void mark_remote_drive(Program& p, DriveNumber drive) {
  go_to_cell(p, drive);
  p.console.print_text("       Network/CD");
  // Grey is restored so that later text does not come out in the cell's yellow.
  p.console.set_colour(light_grey, black);
}

void show_drive_figure(Program& p, DriveNumber drive) {
  go_to_cell(p, drive);
  p.console.format_picture("    #,###,###,###",
                           {static_cast<double>(p.g.drive_not_backed_up.value())});
  p.console.end_line();
  p.console.set_colour(light_grey, black);
}

void print_total_line(Program& p) {
  // With a single drive not even the blank lines are printed.
  if (!(1 < p.g.valid_drive_count)) return;
  p.console.end_line();
  p.console.end_line();
  p.console.format_picture("#,###,###,###&", {static_cast<double>(p.g.total_not_backed_up.value()),
                                              " total bytes not backed up on local drives"});
}

}  // namespace vaultless
