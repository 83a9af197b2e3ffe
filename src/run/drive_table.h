#pragma once
// The drive table: header, one row per drive, the "Not backed up" cells, the total line.

#include "run/program.h"

namespace vaultless {

void print_table_header(Program& p);                    // row 7: the column headings
void print_drive_row(Program& p, DriveNumber drive);    // Size, Used, Free; records the cell
void mark_remote_drive(Program& p, DriveNumber drive);  // "Network/CD" in the drive's cell
void show_drive_figure(Program& p, DriveNumber drive);  // drive_not_backed_up in the cell
void print_total_line(Program& p);                      // the total, for two drives or more

}  // namespace vaultless
