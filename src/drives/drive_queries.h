#pragma once
// A drive's size, its free bytes, and whether it is a network or CD-ROM drive.

#include <cstdint>

#include "run/program.h"

namespace vaultless {

enum class DriveAnswer { present, no_such_drive };  // what query_drive_size found

// Sets total_clusters and drive_size, or answers that the drive does not exist.
// Globals of query_drive_size:
//   reads  pass1_drive     by value
//   writes total_clusters  the drive's clusters, 0 to 65535, when it is present
//   writes drive_size      bytes per sector x sectors per cluster x clusters, when it is present
DriveAnswer query_drive_size(Program& p, DriveNumber drive);
// The drive's free bytes, which the run stores in drive_free; a drive that does not answer ends
// the run with its message.
// Globals of query_free_bytes:
//   reads  pass1_drive  by value, as a single-precision number
ByteCount query_free_bytes(Program& p, float drive);
// Sets remote_flag to 1 for a network or CD-ROM drive, else leaves it.
// Globals of test_remote_drive:
//   reads  pass2_drive  by reference
//   writes remote_flag  by reference: 1 for a remote drive, left as it was otherwise
void test_remote_drive(Program& p, const DriveNumber& drive, std::int16_t& remote_flag);

}  // namespace vaultless
