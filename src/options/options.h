#pragma once
// The command line: option letters A, E and S, the digits of the size limit, the usage screen.

#include <string>

#include "run/program.h"

namespace vaultless {

// Sets the option counts and the raw limit from the tail, or shows the usage screen and ends.
void parse_options(Program& p, const std::string& command_tail, float& threshold_megabytes);
// The usage screen; ends the run.
[[noreturn]] void show_usage(Program& p);

}  // namespace vaultless
