#pragma once
// The program's state: every variable of the main sequence, under its own name, grouped by the
// part that gives it its values. The main sequence creates them all and hands them to the parts
// in Program; each part's header lists the ones it reads and writes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/checked.h"
#include "platform/dos_services.h"
#include "run/directory_list.h"
#include "run/file_list.h"

namespace vaultless {

struct Globals {
  // The main sequence (run/main_sequence.cpp): start-up values, the limit, the two passes.
  std::int32_t start_seconds = 0;                   // time of start in whole seconds since midnight
  std::string version_text;                         // shown on the title row
  std::string program_title;                        // shown on the title row
  std::string credit_text;                          // shown on the title row
  std::array<std::int32_t, 4> floppy_capacities{};  // bytes of a 360K, 720K, 1.2M, 1.4M disk
  std::string command_tail;                         // the command tail, upper-cased
  float threshold_megabytes = 0;                    // size limit in megabytes
  ByteCount threshold_bytes = 0;                    // the limit in bytes
  ByteCount total_not_backed_up = 0;                // archive bytes over the local drives
  DriveNumber pass1_drive = 3;                      // drive of the first pass
  std::int16_t valid_drive_count = 0;               // drives in the table, 0 to 24
  std::int16_t last_valid_drive = 0;  // highest drive of the table, 2 when it is empty
  DriveNumber pass2_drive = 3;        // drive of the second pass
  std::string drive_spec;             // the drive's letter and a colon, as "C:"

  // The options (options/): raised from 0 by parse_options.
  std::int16_t opt_all_count = 0;         // 1: count "SWP" files too
  std::int16_t opt_show_names_count = 0;  // 1: show every file path found
  std::int16_t opt_show_exec_count = 0;   // 1: show paths ending in ".COM" or ".EXE"

  // The drive queries (drives/); drive_free is query_free_bytes's answer, stored by the run.
  std::int32_t total_clusters = 0;  // the drive's clusters, 0 to 65535
  ByteCount drive_size = 0;         // the drive's total bytes
  ByteCount drive_free = 0;         // the drive's free bytes
  std::int16_t remote_flag = 0;     // 1: the drive is remote

  // The drive table (run/drive_table.cpp).
  // Screen row (selector 0) and column (selector 1) of each drive's "Not backed up" cell.
  std::array<std::array<std::int16_t, 27>, 3> cursor_cells{};

  // The walk and the entry reader (scan/).
  // Work area of the walk: elements 2 to scan_level hold the paths of the directories entered.
  DirectoryList directory_list = DirectoryList(8001);
  // The listed directory's files, from element 1, each read as its full path.
  FileList file_list;
  // Level counter of the walk; 32 bits so that drives of more than 32,767 directories are walked.
  std::int32_t scan_level = 1;
  ByteCount drive_not_backed_up = 0;  // archive bytes on the drive being walked
  ByteCount entry_size = 0;           // result of the entry reader

  // The verdict (verdict/).
  float elapsed_seconds = 0;  // seconds since the start of the run
  float disks_360 = 0;        // 360K disks an incremental backup would take
  float disks_720 = 0;        // 720K disks
  float disks_1200 = 0;       // 1.2M disks
  float disks_1440 = 0;       // 1.4M disks
  float elapsed_minutes = 0;  // whole minutes of the run
  std::string seconds_text;   // the remaining whole seconds as two digits
};

}  // namespace vaultless
