#pragma once
// The last lines of a run: tape backup due, or the floppy disks an incremental backup takes,
// and the time the run took.

#include "run/program.h"

namespace vaultless {

void show_verdict(Program& p);

}  // namespace vaultless
