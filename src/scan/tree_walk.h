#pragma once
// The depth-first walk of one drive that totals the sizes of the files not backed up.

#include <cstdint>
#include <string>

#include "run/program.h"

namespace vaultless {

// Walks the directory at `path` and all below it, adding to drive_not_backed_up.
// Globals of scan_directory:
//   reads  opt_all_count         0: paths ending in "SWP" are not counted
//   reads  opt_show_names_count  1: every file path is shown
//   reads  opt_show_exec_count   1: paths ending in ".COM" or ".EXE" are shown
//   writes drive_spec            by reference: the path the walk starts from, upper-cased in place
//   writes scan_level            by reference: one more for each directory entered
//   writes directory_list        the paths of the directories entered and the search results
//   writes file_list             the full paths of the directory being processed
//   writes entry_size            through read_entry, for each file counted
//   writes drive_not_backed_up   each counted file's size added
void scan_directory(Program& p, std::string& path, std::int32_t& level);

}  // namespace vaultless
