#pragma once
// The depth-first walk of one drive that totals the sizes of the files not backed up.

#include <cstdint>
#include <string>

#include "run/program.h"

namespace vaultless {

// Walks the directory at `path` and all below it, adding to drive_not_backed_up.
void scan_directory(Program& p, std::string& path, std::int32_t& level);

}  // namespace vaultless
