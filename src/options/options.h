#pragma once
// The command line: option letters A, E and S, the digits of the size limit, the usage screen.

#include <string>

#include "run/program.h"

namespace vaultless {

// Sets the option counts and the raw limit from the tail, or shows the usage screen and ends.
// Globals of parse_options:
//   reads  command_tail          by reference: the letters and the digits
//   writes threshold_megabytes   by reference: the raw limit, 0 when the tail has no digit
//   writes opt_all_count         one added when "A" stands in the tail
//   writes opt_show_names_count  one added when "S" stands in the tail
//   writes opt_show_exec_count   one added when "E" stands in the tail
void parse_options(Program& p, const std::string& command_tail, float& threshold_megabytes);
// The usage screen; ends the run. Reads and writes no global.
[[noreturn]] void show_usage(Program& p);

}  // namespace vaultless
