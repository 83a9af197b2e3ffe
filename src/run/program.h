#pragma once
// What every part of the program is handed: its state and the machine it runs on.

#include "console/console.h"
#include "console/stack_guard.h"
#include "platform/dos_services.h"
#include "run/globals.h"

namespace vaultless {

struct Program {
  Globals g;          // the program's state
  Console& console;   // the screen, keyboard, clock and speaker
  DosServices& dos;   // drives and directories
  StackGuard& stack;  // checked before each procedure call of the walk
};

// The whole run for a command tail as the user typed it; returns the exit status. It creates every
// global and hands them to the parts in turn. Globals of the main sequence itself:
//   writes start_seconds         the clock at the start
//   writes version_text          "1.15"
//   writes program_title         "vaultless"
//   writes credit_text           "Dorvanne 950727"
//   writes floppy_capacities     the bytes of the four disk types
//   writes opt_all_count         0 before the options
//   writes opt_show_names_count  0 before the options
//   writes opt_show_exec_count   0 before the options
//   writes command_tail          the tail from its first non-blank, upper-cased
//   writes threshold_megabytes   0 before the options, then settled: 5, or 1 to 51 as given
//   writes threshold_bytes       the settled limit times 1048576
//   writes drive_not_backed_up   0 at the start and before each walk, then added to the total
//   writes total_not_backed_up   0 at the start, then the sum over the local drives
//   writes entry_size            0 at the start
//   writes pass1_drive           the first pass, 3 up to the first drive that is missing
//   writes drive_free            query_free_bytes's answer, for each drive of the first pass
//   writes valid_drive_count     the drives the first pass found
//   writes last_valid_drive      valid_drive_count + 2
//   writes pass2_drive           the second pass, 3 up to last_valid_drive
//   writes drive_spec            the drive's letter and a colon, where the walk starts
//   writes remote_flag           0 before each test_remote_drive, then read
//   writes scan_level            1 before each walk
int run_program(Console& console, DosServices& dos, StackGuard& stack, std::string_view tail);

}  // namespace vaultless
