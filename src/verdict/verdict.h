#pragma once
// The last lines of a run: tape backup due, or the floppy disks an incremental backup takes,
// and the time the run took.

#include "run/program.h"

namespace vaultless {

// Globals of show_verdict:
//   reads  start_seconds        the start, from which the run's time is counted
//   reads  total_not_backed_up  the total, compared with the limit and divided into disks
//   reads  threshold_bytes      the limit
//   reads  floppy_capacities    the bytes of one disk of each type
//   writes elapsed_seconds      the run's time, taken before the verdict's own beeps and pause
//   writes disks_360            disks of each type, only when the total is within the limit
//   writes disks_720
//   writes disks_1200
//   writes disks_1440
//   writes elapsed_minutes      the whole minutes of the run
//   writes seconds_text         the seconds beyond them, two digits
void show_verdict(Program& p);

}  // namespace vaultless
