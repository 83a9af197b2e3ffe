#pragma once
// The drive table: header, one row per drive, the "Not backed up" cells, the total line.

#include "run/program.h"

namespace vaultless {

// Globals (print_table_header uses none):
//   reads  pass1_drive          print_drive_row, by value: the drive of the row
//   reads  drive_size           print_drive_row: Size, and Used with drive_free
//   reads  drive_free           print_drive_row: Free
//   writes cursor_cells         print_drive_row: where the drive's cell is
//   reads  pass2_drive          mark_remote_drive and show_drive_figure, by value: whose cell
//   reads  cursor_cells         mark_remote_drive and show_drive_figure
//   reads  drive_not_backed_up  show_drive_figure: the figure
//   reads  valid_drive_count    print_total_line: a total only for two drives or more
//   reads  total_not_backed_up  print_total_line: the total
void print_table_header(Program& p);                    // row 7: the column headings
void print_drive_row(Program& p, DriveNumber drive);    // Size, Used, Free; records the cell
void mark_remote_drive(Program& p, DriveNumber drive);  // "Network/CD" in the drive's cell
void show_drive_figure(Program& p, DriveNumber drive);  // drive_not_backed_up in the cell
void print_total_line(Program& p);                      // the total, for two drives or more

}  // namespace vaultless
